#!/bin/sh
# Installs the dependencies, checks that the sources are formatted, then builds and runs every
# test twice: a plain build and a build with address and undefined-behaviour sanitizers.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
jobs=$(nproc)
for cfg in release sanitize; do
  dir=build/$cfg
  san=OFF
  [ "$cfg" = sanitize ] && san=ON
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=$san
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
done
