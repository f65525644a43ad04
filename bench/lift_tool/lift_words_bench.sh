#!/bin/sh
# Throughput of `oskavel-lift lift-words` over real AArch64 code, beside the cross objdump on the
# same bytes. The code is the .text of the cross toolchain's libraries, repeated to reach the
# word count asked for.
#   usage: lift_words_bench.sh <oskavel-lift> [words, default 4194304] [work dir]
set -eu
tool=${1:?usage: lift_words_bench.sh <oskavel-lift> [words] [work dir]}
words=${2:-4194304}
work=${3:-$(mktemp -d)}
mkdir -p "$work"

pieces=""
for lib in libc.so.6 libstdc++.so.6 libasan.so.8; do
  path=$(aarch64-linux-gnu-gcc -print-file-name="$lib")
  [ -f "$path" ] || continue
  aarch64-linux-gnu-objcopy -O binary --only-section=.text "$path" "$work/$lib.text"
  pieces="$pieces $work/$lib.text"
done
[ -n "$pieces" ] || { echo "no AArch64 libraries found" >&2; exit 1; }

# Repeat the code until it holds the requested number of words, then cut it there.
: > "$work/code.bin"
while [ "$(stat -c %s "$work/code.bin")" -lt $((words * 4)) ]; do
  # shellcheck disable=SC2086
  cat $pieces >> "$work/code.bin"
done
truncate -s $((words * 4)) "$work/code.bin"

now() { date +%s.%N; }
t0=$(now)
"$tool" lift-words "$work/code.bin" 0 "$work/listing.txt"
t1=$(now)
aarch64-linux-gnu-objdump -D -b binary -m aarch64 "$work/code.bin" > "$work/objdump.txt"
t2=$(now)

awk -v w="$words" -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  lift = b - a; dump = c - b;
  printf "words:               %d\n", w;
  printf "oskavel-lift:        %.3f s (%.2f M words/s)\n", lift, w / lift / 1e6;
  printf "objdump -D:          %.3f s (%.2f M words/s)\n", dump, w / dump / 1e6;
  printf "objdump / lift time: %.2f\n", dump / lift;
}'
printf 'unsupported lines:   %s\n' "$(grep -c '	UNSUPPORTED	' "$work/listing.txt" || true)"
