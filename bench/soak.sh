#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# 2,000 jobs in a row against a stand-in yt-dlp and a receiver on loopback,
# with a health check after each: every answer must be right, and the
# helper must end with the descriptors, temporary folders and memory it had
# after a warm-up. Prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
receiver_port=58792
jobs=${JOBS:-2000}

# A stand-in yt-dlp that writes a small file where the job asks for it.
mkdir -p "$work/bin" "$work/tmp"
cat > "$work/bin/yt-dlp" <<'SCRIPT'
#!/bin/sh
while [ $# -gt 0 ]; do
  [ "$1" = -o ] && out=$2
  shift
done
printf 'soak audio' > "${out%/*}/audio.m4a"
SCRIPT
chmod 755 "$work/bin/yt-dlp"

python3 "$root/bench/receiver.py" "$receiver_port" &
background_pids+=($!)
until curl -s -o /dev/null -X POST -d x "http://127.0.0.1:$receiver_port/"; do sleep 0.05; done

# The helper finds the stand-in first on its PATH, and makes its job folders
# in a temporary folder of its own, where they can be counted.
PATH="$work/bin:$PATH" TMPDIR="$work/tmp" start_helper
sleep 2  # the start-up check of yt-dlp runs once, beside the listener
python3 "$root/bench/soak.py" "$helper_pid" "$work/tmp" "$receiver_port" "$jobs"
