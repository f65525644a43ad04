# Reads sorted hexadecimal function starts, one per line; each function runs to the next start,
# the last to `endhex`. Prints job-file chunk lines: contiguous runs of functions of about equal
# size, `n` chunks at most.
# Usage: awk -v n=<chunks> -v endhex=<hex end> -f split_chunks.awk <starts file>
function val(h,   i, v) { v = 0; for (i = 1; i <= length(h); ++i) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
{ s[NR] = $1 }
END {
    s[NR + 1] = endhex
    total = val(endhex) - val(s[1])
    c = 0; acc = 0; line = "chunk 0"
    for (i = 1; i <= NR; ++i) {
        line = line " " s[i] ":" s[i + 1]
        acc += val(s[i + 1]) - val(s[i])
        if (acc * n >= (c + 1) * total && i < NR) { print line; ++c; line = "chunk " c }
    }
    print line
}
