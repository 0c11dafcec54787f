#!/usr/bin/env bash
# The job's wall time on a 200 MB file against yt-dlp alone plus curl alone,
# and the helper's peak memory during a 1 GiB job against its idle memory.
# Everything on loopback; prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
media_port=58791
receiver_port=58792
runs=${RUNS:-3}

head -c 200000000 /dev/urandom > "$work/track200.m4a"
head -c 1073741824 /dev/zero > "$work/track1g.m4a"
chmod 644 "$work"/*.m4a
start_nginx "$media_port" "root $work;"
python3 "$root/bench/receiver.py" "$receiver_port" &
background_pids+=($!)
start_helper
until curl -s -o /dev/null -X POST -d x "http://127.0.0.1:$receiver_port/"; do sleep 0.05; done

now() { date +%s.%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

job() {
  local answer
  answer=$(curl -sS -X POST -H 'Content-Type: application/json' http://127.0.0.1:58734/api/download-and-upload \
    -d "{\"youtubeUrl\":\"http://127.0.0.1:$media_port/$1\",\"uploadUrl\":\"http://127.0.0.1:$receiver_port/upload\",\"uploadToken\":\"t\",\"jobId\":\"bench\"}")
  [[ $answer == *'"ok":true'* ]] || { echo "job failed: $answer" >&2; exit 1; }
}

separate() {
  local dir
  dir=$(mktemp -d)
  yt-dlp -f 'bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best' -o "$dir/audio.%(ext)s" --no-playlist \
    --quiet --no-warnings --no-progress --ignore-config -- "http://127.0.0.1:$media_port/$1"
  curl -sf -H 'X-Upload-Token: t' -H 'Origin: https://quenlow.example' -H 'Expect:' \
    -F "file=@$dir/audio.m4a;filename=audio.mp3;type=audio/mpeg" "http://127.0.0.1:$receiver_port/upload" >/dev/null
  rm -rf "$dir"
}

helper_times=(); separate_times=()
for _ in $(seq "$runs"); do
  start=$(now); job track200.m4a; helper_times+=("$(echo "$(now) - $start" | bc)")
  start=$(now); separate track200.m4a; separate_times+=("$(echo "$(now) - $start" | bc)")
done
helper_median=$(printf '%s\n' "${helper_times[@]}" | median)
separate_median=$(printf '%s\n' "${separate_times[@]}" | median)

kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$helper_pid/status"; }
idle=$(kib VmRSS)
echo 5 > "/proc/$helper_pid/clear_refs"  # restart the peak from here
job track1g.m4a
peak=$(kib VmHWM)

echo "| measure | value |"
echo "|---|---|"
printf '| 200 MB job through the helper, median of %d | %.2f s |\n' "$runs" "$helper_median"
printf '| yt-dlp alone plus curl alone, median of %d | %.2f s |\n' "$runs" "$separate_median"
printf '| ratio (target at most 1.10) | %.3f |\n' "$(echo "$helper_median / $separate_median" | bc -l)"
printf '| helper idle memory (RSS) | %.1f MB |\n' "$(echo "$idle / 1024" | bc -l)"
printf '| helper peak memory during a 1 GiB job | %.1f MB |\n' "$(echo "$peak / 1024" | bc -l)"
printf '| peak minus idle (target within 10 MB) | %.1f MB |\n' "$(echo "($peak - $idle) / 1024" | bc -l)"
