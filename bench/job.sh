#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The job's wall time on a 200 MB file against yt-dlp alone plus curl alone,
# and the helper's peak memory during a 1 GiB job against its idle memory.
# Everything on loopback; prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-7}
# shellcheck source=job_common.sh
source "$root/bench/job_common.sh"
head -c 1073741824 /dev/zero > "$work/track1g.m4a"
chmod 644 "$work/track1g.m4a"
sync
start_helper
sleep 2  # the start-up check of yt-dlp runs once, beside the listener

helper_times=(); separate_times=(); pair_ratios=()
for _ in $(seq "$runs"); do
  job track200.m4a; helper_times+=("$job_seconds")
  separate track200.m4a; separate_times+=("$(echo "$ytdlp_seconds + $curl_seconds" | bc)")
  pair_ratios+=("$(echo "${helper_times[-1]} / ${separate_times[-1]}" | bc -l)")
  echo "helper ${helper_times[-1]} s; yt-dlp $ytdlp_seconds s + curl $curl_seconds s" >&2
done
helper_median=$(printf '%s\n' "${helper_times[@]}" | median)
separate_median=$(printf '%s\n' "${separate_times[@]}" | median)
pair_median=$(printf '%s\n' "${pair_ratios[@]}" | median)
pair_range=$(printf '%s\n' "${pair_ratios[@]}" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }')

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$helper_pid/status"; }
idle=$(kib VmRSS)
echo 5 > "/proc/$helper_pid/clear_refs"  # restart the peak from here
job track1g.m4a
peak=$(kib VmHWM)

echo "| measure | value |"
echo "|---|---|"
printf '| 200 MB job through the helper, median of %d | %.2f s |\n' "$runs" "$helper_median"
printf '| yt-dlp alone plus curl alone, median of %d | %.2f s |\n' "$runs" "$separate_median"
printf '| ratio of the medians (target at most 1.05) | %.3f |\n' "$(echo "$helper_median / $separate_median" | bc -l)"
printf '| median of the %d runs ratios (range) | %.3f (%s) |\n' "$runs" "$pair_median" "$pair_range"
printf '| helper idle memory (RSS) | %.1f MB |\n' "$(echo "$idle / 1024" | bc -l)"
printf '| helper peak memory during a 1 GiB job | %.1f MB |\n' "$(echo "$peak / 1024" | bc -l)"
printf '| peak minus idle (target within 10 MB) | %.1f MB |\n' "$(echo "($peak - $idle) / 1024" | bc -l)"
