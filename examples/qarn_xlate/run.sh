#!/bin/sh
# qarn_xlate on three small Maxwell shaders (compute, vertex, fragment) and an Ampere compute kernel
# compiled by ptxas (tests/fixtures/sm86/scale.ptx); every module is validated.
#   usage: run.sh <build dir> <output dir>
set -eu
build=$1
out=$2/qarn_xlate
rm -rf "$out"
mkdir -p "$out/code" "$out/spv"
"$build/tests/examples_gen/qarn_examples_gen" "$out/code" "$(dirname "$0")/../../tests/fixtures/sm86/scale.code"
"$build/qarn_xlate" "$out/code/jobs.json" "$out/spv"
for spv in "$out"/spv/*.spv; do
  spirv-val --target-env vulkan1.1 "$spv"
  echo "valid:   $spv"
done
for res in "$out"/spv/*.res.json; do
  echo "== $res"
  cat "$res"
  echo
done
