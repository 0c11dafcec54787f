# shellcheck shell=bash disable=SC2034,SC2154 # its variables are shared with common.sh and the benchmark that sources both
# Sourced by the job benchmarks after common.sh: a 200 MB file served by nginx
# as audio/mp4, a receiver that discards uploads, and the two ways of moving
# the file: a job through the helper, or yt-dlp then curl by hand.
media_port=58791
receiver_port=58792

head -c 200000000 /dev/urandom > "$work/track200.m4a"
chmod 644 "$work"/*.m4a
sync  # no writeback of the file during the first runs
start_nginx "$media_port" "root $work;"
python3 "$root/bench/receiver.py" "$receiver_port" &
background_pids+=($!)
until curl -s -o /dev/null -X POST -d x "http://127.0.0.1:$receiver_port/"; do sleep 0.05; done

now() { date +%s.%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# job FILE: one job through the helper, timed inside the client as a page
# would see it; sets job_seconds, job_start and job_end.
job() {
  read -r job_seconds job_start job_end < <(python3 "$root/bench/post_job.py" \
    "http://127.0.0.1:$media_port/$1" "http://127.0.0.1:$receiver_port/upload")
  [[ -n "$job_seconds" ]] || { echo "job failed" >&2; exit 1; }
}

# separate FILE: yt-dlp with the job's arguments, then curl with the job's
# part and headers; sets ytdlp_seconds and curl_seconds.
separate() {
  local dir start
  dir=$(mktemp -d)
  start=$(now)
  yt-dlp -f 'bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio/best' -o "$dir/audio.%(ext)s" --no-playlist \
    --quiet --no-warnings --no-progress --ignore-config -- "http://127.0.0.1:$media_port/$1"
  ytdlp_seconds=$(echo "$(now) - $start" | bc)
  start=$(now)
  curl -sf -H 'X-Upload-Token: t' -H 'Origin: https://quenlow.example' -H 'Expect:' \
    -F "file=@$dir/audio.m4a;filename=audio.mp3;type=audio/mpeg" "http://127.0.0.1:$receiver_port/upload" >/dev/null
  curl_seconds=$(echo "$(now) - $start" | bc)
  rm -rf "$dir"
}
