#!/usr/bin/env bash
# Start-up time and /health throughput of the helper, beside nginx serving the
# same JSON on another loopback port. Prints a Markdown table.
set -euo pipefail
BENCH_PACKAGES=wrk source "$(dirname "$0")/common.sh"
nginx_port=58790
duration=${DURATION:-5s}

health='{"ok":true,"service":"kaldri-quenlow","version":"1.4.2"}'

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

# One table row pair per load, helper and nginx measured one after the other.
rows() {
  local label="$1"
  for connections in 1 10; do
    read -r h_rps h_p50 h_p99 < <(measure "$connections" "http://127.0.0.1:58734/health")
    read -r n_rps n_p50 n_p99 < <(measure "$connections" "http://127.0.0.1:$nginx_port/health")
    echo "| $label$connections connection(s): requests/s | $h_rps | $n_rps | $(python3 -c "print(f'{$h_rps/$n_rps:.2f}')") |"
    echo "| $label$connections connection(s): latency p50 / p99 | $h_p50 / $h_p99 | $n_p50 / $n_p99 | |"
  done
}

echo "| measure | helper | nginx | helper / nginx |"
echo "|---|---|---|---|"
echo "| start to first 200 on /health, median of 10 (worst) | ${start_median} s (${start_worst} s) | | |"
rows ""

# The same with 1,000 idle sockets held open against each server.
ulimit -n "$(ulimit -Hn)"
for port in 58734 "$nginx_port"; do
  python3 "$root/bench/idle_sockets.py" 1000 "$port" > "$work/idle-$port" &
  background_pids+=("$!")
  until grep -q open "$work/idle-$port" 2>/dev/null; do sleep 0.05; done
done
rows "1,000 idle sockets, "
