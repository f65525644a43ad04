#!/bin/bash
# emit over the functions of the AArch64 cross libc at 1, 2, 4 and 8 threads.
# Usage: emit_bench.sh <oskavel-lift> <work dir> [chunks]
# Function starts come from the symbol tables (every defined text symbol inside .text, the
# dynamic ones where the library is stripped); each
# function runs to the next start. Prints wall and user seconds per thread count and the
# speedup over one thread (best of RUNS runs each, default 3: the machine may be shared); the
# chunk files of every run must be byte-identical.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
work=$2
chunks=${3:-96}
lib=$(aarch64-linux-gnu-gcc -print-file-name=libc.so.6)
mkdir -p "$work"
cd "$work"

aarch64-linux-gnu-objcopy -O binary -j .text "$lib" text.bin
read -r vma size < <(aarch64-linux-gnu-readelf -W -S "$lib" |
    awk '$2 == ".text" { print $4, $6 } $3 == ".text" { print $5, $7 }' | head -1)
base=$((16#$vma))
end=$((base + 16#$size))
{ aarch64-linux-gnu-nm --defined-only "$lib" 2>/dev/null; aarch64-linux-gnu-nm -D --defined-only "$lib"; } | awk '$2 ~ /^[TtWw]$/ { print $1 }' |
    while read -r a; do v=$((16#$a)); if ((v >= base && v < end && v % 4 == 0)); then printf '%016x\n' "$v"; fi; done |
    sort -u >starts.txt
printf '%016x\n' "$base" >>starts.txt
sort -u starts.txt -o starts.txt
nfun=$(wc -l <starts.txt)

{
    printf 'module libc %x %x\n' "$base" "$end"
    echo "image $work/text.bin"
    echo "outdir $work/out"
    tr '\n' ' ' <starts.txt | sed 's/^/starts /'
    echo
    echo "opts 6 1 0 1 0"
    # Contiguous runs of functions of about equal size, one chunk each.
    awk -v n="$chunks" -v endhex="$(printf '%x' "$end")" -f "$here/../split_chunks.awk" starts.txt
} >job.txt

echo "libc: $nfun functions, $(( (end - base) / 4 )) words, $(grep -c '^chunk' job.txt) chunks"
ref=""
runs=${RUNS:-3}
for t in 1 2 4 8; do
    best=""
    for ((r = 0; r < runs; ++r)); do
        rm -rf out && mkdir out
        TIMEFORMAT="%R %U"
        times=$( { time "$tool" emit job.txt results.jsonl "$t" 2>emit.err; } 2>&1 ) ||
            { cat emit.err >&2; exit 1; }
        read -r real user <<<"$times"
        if [ -z "$best" ] || (( $(echo "$real < $best" | bc) )); then best=$real; best_user=$user; fi
    done
    [ "$t" = 1 ] && one=$best
    sum=$(cat out/*.c | md5sum | cut -d' ' -f1)
    [ -z "$ref" ] && ref=$sum
    same=$([ "$sum" = "$ref" ] && echo same || echo DIFFERENT)
    printf 'threads %d: real %6.2fs user %6.2fs speedup %5.2fx chunks %s\n' "$t" "$best" "$best_user" \
        "$(echo "$one / $best" | bc -l)" "$same"
done
