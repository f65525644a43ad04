#!/bin/sh
# Fails when a tracked C or C++ source is not formatted as its .clang-format says, and names
# each such file. Files a generator wrote byte for byte are listed in the exceptions below.
set -eu
cd "$(dirname "$0")/.."
command -v clang-format-16 >/dev/null || { echo 'clang-format-16 is missing (scripts/install-deps.sh)'; exit 1; }
exceptions='^tests/lift_emit/golden/'
bad=$(git ls-files '*.c' '*.h' '*.cpp' '*.hpp' | grep -v -E "$exceptions" |
  xargs -P "$(nproc)" -n 40 clang-format-16 --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "These files are not formatted (run clang-format-16 -i on them):"
  echo "$bad"
  exit 1
fi
