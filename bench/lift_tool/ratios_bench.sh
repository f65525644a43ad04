#!/bin/bash
# emit (one thread) and lift-words over the .text of the cross libc, libstdc++ and libasan, with
# the cross objdump over the same words, timed side by side in one run (best of RUNS, default 3:
# the machine may be shared). Prints emit / lift-words and lift-words / objdump.
# Usage: ratios_bench.sh <oskavel-lift> <work dir> [chunks over all libraries, default 96]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
work=$2
chunks=${3:-96}
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"

# Writes <lib>.job: every defined text symbol inside .text starts a function, which runs to the
# next start; contiguous runs of functions of about equal size make the chunks.
make_job() {
    local lib=$1 name=$2 n=$3
    aarch64-linux-gnu-objcopy -O binary -j .text "$lib" "$name.text"
    local vma size base end
    read -r vma size < <(aarch64-linux-gnu-readelf -W -S "$lib" |
        awk '$2 == ".text" { print $4, $6 } $3 == ".text" { print $5, $7 }' | head -1)
    base=$((16#$vma))
    end=$((base + 16#$size))
    { aarch64-linux-gnu-nm --defined-only "$lib" 2>/dev/null; aarch64-linux-gnu-nm -D --defined-only "$lib"; } |
        awk '$2 ~ /^[TtWw]$/ { print $1 }' |
        while read -r a; do v=$((16#$a)); if ((v >= base && v < end && v % 4 == 0)); then printf '%016x\n' "$v"; fi; done |
        sort -u >"$name.starts"
    printf '%016x\n' "$base" >>"$name.starts"
    sort -u "$name.starts" -o "$name.starts"
    {
        printf 'module %s %x %x\n' "$name" "$base" "$end"
        echo "image $work/$name.text"
        echo "outdir $work/out-$name"
        tr '\n' ' ' <"$name.starts" | sed 's/^/starts /'
        echo
        echo "opts 6 1 0 1 0"
        awk -v n="$n" -v endhex="$(printf '%x' "$end")" -f "$here/../split_chunks.awk" "$name.starts"
    } >"$name.job"
}

names=()
for lib in libc.so.6 libstdc++.so.6 libasan.so.8; do
    path=$(aarch64-linux-gnu-gcc -print-file-name="$lib")
    [ -f "$path" ] || continue
    names+=("$lib")
done
[ ${#names[@]} -gt 0 ] || { echo "no AArch64 libraries found" >&2; exit 1; }
: >code.bin
for name in "${names[@]}"; do
    make_job "$(aarch64-linux-gnu-gcc -print-file-name="$name")" "$name" $((chunks / ${#names[@]}))
    cat "$name.text" >>code.bin
done
words=$(( $(stat -c %s code.bin) / 4 ))

now() { date +%s.%N; }
emit_all() {
    for name in "${names[@]}"; do
        rm -rf "out-$name" && mkdir "out-$name"
        "$tool" emit "$name.job" "$name.results.jsonl" 1 2>emit.err || { cat emit.err >&2; exit 1; }
    done
}
best_emit="" best_lift="" best_dump=""
for ((r = 0; r < runs; ++r)); do
    t0=$(now); emit_all
    t1=$(now); "$tool" lift-words code.bin 0 listing.txt
    t2=$(now); aarch64-linux-gnu-objdump -D -b binary -m aarch64 code.bin >objdump.txt
    t3=$(now)
    read -r best_emit best_lift best_dump < <(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" \
        -v e="$best_emit" -v l="$best_lift" -v o="$best_dump" 'BEGIN {
        x = b - a; y = c - b; z = d - c
        if (e != "" && e < x) x = e; if (l != "" && l < y) y = l; if (o != "" && o < z) z = o
        print x, y, z }')
done
awk -v w="$words" -v e="$best_emit" -v l="$best_lift" -v o="$best_dump" -v n="${#names[@]}" 'BEGIN {
    printf "libraries %d, words %d (best of runs, wall time on a possibly shared machine)\n", n, w
    printf "emit, one thread:      %.3f s\n", e
    printf "lift-words:            %.3f s\n", l
    printf "objdump -D:            %.3f s\n", o
    printf "emit / lift-words:     %.2f\n", e / l
    printf "lift-words / objdump:  %.3f\n", l / o
}'
printf 'chunk files:           %s\n' "$(cat out-*/*.c | md5sum | cut -d' ' -f1)"
