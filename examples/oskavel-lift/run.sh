#!/bin/sh
# oskavel-lift on a small module: a lift-words listing and a three-chunk emit job.
#   usage: run.sh <build dir> <output dir>
set -eu
build=$1
out=$2/oskavel-lift
here=$(dirname "$0")
mkdir -p "$out/chunks"
aarch64-linux-gnu-as "$here/code.s" -o "$out/code.o"
aarch64-linux-gnu-objcopy -O binary --only-section=.text "$out/code.o" "$out/code.bin"
"$build/oskavel-lift" lift-words "$out/code.bin" 10000 "$out/listing.txt"
echo "listing: $out/listing.txt ($(wc -l < "$out/listing.txt") words)"
sed "s|@OUT@|$out|g" "$here/job.txt.in" > "$out/job.txt"
"$build/oskavel-lift" emit "$out/job.txt" "$out/results.jsonl" 2
echo "chunks:  $(ls "$out/chunks" | tr "\n" " ")"
cat "$out/results.jsonl"
