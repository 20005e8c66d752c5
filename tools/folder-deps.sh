#!/usr/bin/env bash
# Counts, for each pair of folders A -> B under a source root (scanner/src by
# default), the #include lines in A's files that name one of B's headers.
# Top-level files of the root count as the folder ".".
set -euo pipefail
root=${1:-$(dirname "$0")/../scanner/src}
cd "$root"
folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
for file in $(find . -type f \( -name '*.h' -o -name '*.cc' \) | sort); do
  from=$(dirname "${file#./}"); from=${from%%/*}
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
  while read -r header; do
    to=${header%%/*}
    [ "$to" = "$header" ] && to=.
    if [ "$to" = . ] && [ -e "$header" ] || printf '%s\n' $folders | grep -qx "$to"; then
      if [ "$from" != "$to" ]; then echo "$from -> $to"; fi
    fi
  done
done | sort | uniq -c | awk '{ printf "%-10s -> %-10s %d\n", $2, $4, $1 }'
