#!/bin/sh
# Installs every Debian package the build and the tests need. Safe to run again.
set -eu
PKGS="cmake ninja-build g++ git pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libfmt-dev nlohmann-json3-dev libboost-stacktrace-dev spirv-headers spirv-tools \
  clang-16 libclang-rt-16-dev binutils-aarch64-linux-gnu gcc-aarch64-linux-gnu qemu-user libcapstone-dev \
  mesa-vulkan-drivers libvulkan-dev clang-format-16 glslang-tools"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
