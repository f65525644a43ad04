#!/bin/sh
# Installs the dependencies, builds the programs and runs them on the bundled examples.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
out=build/examples-out
mkdir -p "$out"
for ex in examples/*/run.sh; do
  [ -f "$ex" ] || continue
  echo "== $ex"
  sh "$ex" build/release "$out"
done
