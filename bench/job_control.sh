#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Progress, Cancel and a page that leaves, side by side in one run: the job's
# time with progress on against yt-dlp alone plus curl alone (the helper
# itself); then, in the helper's own service, Cancel pressed to yt-dlp's group
# gone and the folder removed, Cancel pressed during a stalled upload, a page
# closed to the next job's yt-dlp started, and the job route's latency while a
# job runs. Prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-7}
# A file served slowly, so that a job is still downloading when it is stopped.
slow_port=58793
NGINX_EXTRA_SERVERS="server { listen 127.0.0.1:$slow_port; root $work; limit_rate 2m; }"
head -c 100000000 /dev/zero > "$work/slow.m4a"
# shellcheck source=job_common.sh
source "$root/bench/job_common.sh"
start_helper
sleep 2  # the start-up check of yt-dlp runs once, beside the listener

# One pair to warm the caches, not counted; then pairs in turn, each pair's
# order alternating, so that neither side always runs first.
job track200.m4a; separate track200.m4a
helper_times=(); separate_times=(); pair_ratios=()
for run in $(seq "$runs"); do
  if (( run % 2 )); then
    job track200.m4a; separate track200.m4a
  else
    separate track200.m4a; job track200.m4a
  fi
  helper_times+=("$job_seconds")
  separate_times+=("$(echo "$ytdlp_seconds + $curl_seconds" | bc)")
  pair_ratios+=("$(echo "${helper_times[-1]} / ${separate_times[-1]}" | bc -l)")
  echo "helper ${helper_times[-1]} s; yt-dlp $ytdlp_seconds s + curl $curl_seconds s" >&2
done
kill "$helper_pid"

echo "| measure | value |"
echo "|---|---|"
printf '| 200 MB job with progress on, median of %d | %.2f s |\n' "$runs" \
  "$(printf '%s\n' "${helper_times[@]}" | median)"
printf '| yt-dlp alone plus curl alone, median of %d | %.2f s |\n' "$runs" \
  "$(printf '%s\n' "${separate_times[@]}" | median)"
printf '| ratio of the medians | %.3f |\n' "$(echo "$(printf '%s\n' "${helper_times[@]}" | median) / \
  $(printf '%s\n' "${separate_times[@]}" | median)" | bc -l)"
printf '| median of the %d pairs ratios (target at most 1.05) (range) | %.3f (%s) |\n' "$runs" \
  "$(printf '%s\n' "${pair_ratios[@]}" | median)" \
  "$(printf '%s\n' "${pair_ratios[@]}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }')"
"$root/build/bench/kaldri_job_control_bench" "http://127.0.0.1:$slow_port/slow.m4a" \
  "http://127.0.0.1:$media_port/track200.m4a" "http://127.0.0.1:$receiver_port/upload" "$runs"
