#!/usr/bin/env bash
# Installs the Debian packages of debian-packages.txt that this machine lacks,
# through sudo when not run as root. Says what it installs.
set -euo pipefail
list="$(dirname "$0")/debian-packages.txt"

if ! command -v dpkg >/dev/null 2>&1; then
  echo "not a Debian system: install the packages of $list by hand" >&2
  exit 0
fi

missing=()
while read -r p; do
  case $p in ''|'#'*) continue ;; esac
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done <"$list"
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "missing packages: ${missing[*]} (run as root, or install sudo)" >&2; exit 1; }
  sudo=(sudo)
fi
echo "installing the missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
