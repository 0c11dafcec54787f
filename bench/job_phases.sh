#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Where a job's time goes inside the running helper: the helper runs under
# strace, which stops it only at the few system calls that mark a phase
# (accept, clone, execve, exit_group, wait4, connect, sendmsg). Alternately,
# yt-dlp alone and curl alone on the same file. Prints Markdown tables.
set -euo pipefail
BENCH_PACKAGES=strace source "$(dirname "$0")/common.sh"
runs=${RUNS:-7}
# shellcheck source=job_common.sh
source "$root/bench/job_common.sh"

trace="$work/trace.txt"
QT_QPA_PLATFORM=offscreen strace -f -ttt --seccomp-bpf -o "$trace" \
  -e trace=accept,accept4,clone,clone3,execve,exit_group,wait4,connect,sendmsg "$helper" 2>/dev/null &
strace_pid=$!
until helper_pid=$(pgrep -P "$strace_pid"); do sleep 0.01; done
# The helper first: strace outlives a plain kill of its own.
background_pids+=("$helper_pid" "$strace_pid")
until curl -sf http://127.0.0.1:58734/health >/dev/null; do sleep 0.01; done
sleep 2  # the start-up check of yt-dlp runs once, beside the listener

: > "$work/jobs"
for _ in $(seq "$runs"); do
  job track200.m4a; echo "$job_start $job_end" >> "$work/jobs"
  separate track200.m4a; echo "$ytdlp_seconds $curl_seconds" >> "$work/separate"
done
python3 "$root/bench/job_phases.py" "$trace" "$work/jobs" "$work/separate" "$receiver_port"
