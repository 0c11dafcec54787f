#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Start to first 200 on /health with a job folder of 100,000 files that an
# earlier run left, beside the same start with none. Prints a Markdown table.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
files=${FILES:-100000}
runs=${RUNS:-5}

# One start with a fresh stale folder of `$1` files (none for 0): "seconds".
first_answer_with() {
  local temp="$work/tmp-$RANDOM"
  mkdir -p "$temp"
  if (($1 > 0)); then
    mkdir -m 700 "$temp/kaldri-job-Stale1"
    (cd "$temp/kaldri-job-Stale1" && seq 1 "$1" | xargs touch)
  fi
  [[ -d $work/run ]] || mkdir -m 700 "$work/run"
  TMPDIR="$temp" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" https_proxy=http://127.0.0.1:9 \
    python3 "$root/bench/first_answer.py" "$helper" 1 | cut -d' ' -f1
  rm -rf "$temp"
}

# "median worst" of `runs` starts with `$1` stale files.
starts() {
  local times=()
  for ((i = 0; i < runs; i++)); do times+=("$(first_answer_with "$1")"); done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%s %s\n", t[int((NR + 1) / 2)], t[NR] }'
}

read -r none_median none_worst < <(starts 0)
read -r stale_median stale_worst < <(starts "$files")
echo "| stale job folder | start to first 200 on /health, median of $runs (worst) |"
echo "|---|---|"
echo "| none | $none_median s ($none_worst s) |"
echo "| $files files | $stale_median s ($stale_worst s) |"
