#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The helper's resident memory across a million health checks: each one
# writes a line into the window's log, which keeps only its newest 300.
# Prints a Markdown table.
set -euo pipefail
BENCH_PACKAGES=wrk source "$(dirname "$0")/common.sh"
total=${CHECKS:-1000000}

start_helper
rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$helper_pid/status"; }

# wrk runs for a time, not a count: run it in slices until enough were made.
checks() {  # how many
  local done=0
  while (( done < $1 )); do
    local made
    made=$(wrk -t1 -c10 -d5s http://127.0.0.1:58734/health | awk '/requests in/ { print $1 }')
    done=$(( done + made ))
  done
  echo "$done"
}

warm=$(checks 20000)
sleep 1  # the log's last refresh
before=$(rss_kib)
made=$(checks "$total")
sleep 1
after=$(rss_kib)

echo "| measure | value |"
echo "|---|---|"
printf '| resident memory after %d warm-up checks | %.1f MB |\n' "$warm" "$(echo "$before / 1024" | bc -l)"
printf '| resident memory after %d more health checks | %.1f MB |\n' "$made" "$(echo "$after / 1024" | bc -l)"
printf '| growth (target within 5 MB) | %.1f MB |\n' "$(echo "($after - $before) / 1024" | bc -l)"
