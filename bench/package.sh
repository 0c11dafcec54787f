#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The Debian package: its size, and how long apt-get takes to install it and
# to purge it on a machine that has its dependencies (median of 5 each, as
# root). Prints a table for bench/README.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb=$("$root/scripts/package" 2>/dev/null | tail -n 1)
name=$(dpkg-deb -f "$deb" Package)
export DEBIAN_FRONTEND=noninteractive

seconds() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
installs=() purges=()
for _ in 1 2 3 4 5; do
  installs+=("$(seconds apt-get install -y -qq "$deb")")
  purges+=("$(seconds apt-get purge -y -qq "$name")")
done

echo "| measure | value |"
echo "|---|---|"
echo "| package size | $(( $(stat -c %s "$deb") / 1024 )) KiB |"
echo "| installed files | $(dpkg-deb -c "$deb" | awk '{ bytes += $3 } END { print int(bytes / 1024) }') KiB |"
echo "| apt-get install, median of 5 | $(printf '%s\n' "${installs[@]}" | median) ms |"
echo "| apt-get purge, median of 5 | $(printf '%s\n' "${purges[@]}" | median) ms |"
