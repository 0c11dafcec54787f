#!/usr/bin/env bash
# Start-up time and /health throughput of the helper, beside nginx serving the
# same 60-byte JSON on another loopback port. Prints a Markdown table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
KALDRI_EXTRA_DEBIAN_PACKAGES="wrk nginx-light python3" "$root/scripts/install-deps"
"$root/scripts/build" "$root/build" >/dev/null
helper="$root/build/shell/kaldri-quenlow-helper"
nginx_port=58790
duration=${DURATION:-5s}

work=$(mktemp -d)
trap 'kill ${helper_pid:-} 2>/dev/null || true; [[ -f $work/nginx.pid ]] && kill $(cat $work/nginx.pid) 2>/dev/null || true; rm -rf "$work"' EXIT

printf '{"ok":true,"service":"kaldri-quenlow","version":"1.4.2"}\n\n\n\n' > "$work/health.json"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /health { default_type application/json; alias $work/health.json; }
  }
}
CONF

read -r start_median start_worst < <(python3 "$root/bench/first_answer.py" "$helper" 10)

nginx -c "$work/nginx.conf" -p "$work"
QT_QPA_PLATFORM=offscreen "$helper" 2>/dev/null &
helper_pid=$!
until curl -sf http://127.0.0.1:58734/health >/dev/null; do sleep 0.01; done

# "requests/s p50 p99" from one wrk run.
measure() {
  wrk -t1 -c"$1" -d"$duration" --latency "$2" | awk '
    /Requests\/sec/ { rps = $2 }
    $1 == "50%" { p50 = $2 }
    $1 == "99%" { p99 = $2 }
    END { printf "%.0f %s %s\n", rps, p50, p99 }'
}

echo "| measure | helper | nginx |"
echo "|---|---|---|"
echo "| start to first 200 on /health, median of 10 (worst) | ${start_median} s (${start_worst} s) | |"
for connections in 1 10; do
  read -r h_rps h_p50 h_p99 < <(measure "$connections" "http://127.0.0.1:58734/health")
  read -r n_rps n_p50 n_p99 < <(measure "$connections" "http://127.0.0.1:$nginx_port/health")
  echo "| $connections connection(s): requests/s | $h_rps | $n_rps |"
  echo "| $connections connection(s): latency p50 / p99 | $h_p50 / $h_p99 | $n_p50 / $n_p99 |"
done
