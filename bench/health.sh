#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Start-up time and /health throughput of the helper, beside nginx serving the
# same JSON on another loopback port. Prints a Markdown table.
set -euo pipefail
BENCH_PACKAGES=wrk source "$(dirname "$0")/common.sh"
nginx_port=58790
duration=${DURATION:-4s}

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
health="{\"ok\":true,\"service\":\"kaldri-quenlow\",\"version\":\"$version\"}"

read -r start_median start_worst < <(python3 "$root/bench/first_answer.py" "$helper" 10)

# From memory, as the helper answers: the same bytes, without a file read.
start_nginx "$nginx_port" "location = /health { default_type application/json; return 200 '$health'; }"
[[ $(curl -s "http://127.0.0.1:$nginx_port/health") == "$health" ]] || { echo "nginx does not answer" >&2; exit 1; }
start_helper

# "requests/s p50 p99" from one wrk run.
measure() {
  wrk -t1 -c"$1" -d"$duration" --latency "$2" | awk '
    /Requests\/sec/ { rps = $2 }
    $1 == "50%" { p50 = $2 }
    $1 == "99%" { p99 = $2 }
    END { printf "%.0f %s %s\n", rps, p50, p99 }'
}

# "requests/s p50 p99" of one server, optionally while 1,000 freshly opened
# idle sockets are held against it.
measure_server() {  # connections url port idle
  local idle_pid=""
  if [[ "$4" == idle ]]; then
    python3 "$root/bench/idle_sockets.py" 1000 "$3" > "$work/idle" &
    idle_pid=$!
    until grep -q open "$work/idle" 2>/dev/null; do sleep 0.05; done
  fi
  measure "$1" "$2"
  if [[ -n "$idle_pid" ]]; then kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true; rm -f "$work/idle"; fi
}

rows() {  # label idle|none
  for connections in 1 10; do
    # Each run ends, idle sockets closed, before the next begins.
    read -r h_rps h_p50 h_p99 <<<"$(measure_server "$connections" "http://127.0.0.1:58734/health" 58734 "$2")"
    read -r n_rps n_p50 n_p99 <<<"$(measure_server "$connections" "http://127.0.0.1:$nginx_port/health" "$nginx_port" "$2")"
    echo "| $1$connections connection(s): requests/s | $h_rps | $n_rps | $(python3 -c "print(f'{$h_rps/$n_rps:.2f}')") |"
    echo "| $1$connections connection(s): latency p50 / p99 | $h_p50 / $h_p99 | $n_p50 / $n_p99 | |"
  done
}

ulimit -n "$(ulimit -Hn)"
echo "| measure | helper | nginx | helper / nginx |"
echo "|---|---|---|---|"
echo "| start to first 200 on /health, median of 10 (worst) | ${start_median} s (${start_worst} s) | | |"
rows "" none
rows "1,000 idle sockets, " idle
