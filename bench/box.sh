#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# What the downloader's box costs a job: yt-dlp's download of the 200 MB file
# confined against unconfined, side by side in one run. Prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-7}
# shellcheck source=job_common.sh
source "$root/bench/job_common.sh"
"$root/build/bench/kaldri_box_bench" "http://127.0.0.1:$media_port/track200.m4a" "$runs"
