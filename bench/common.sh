# shellcheck shell=bash
# Sourced by the benchmarks: installs and builds, makes a scratch folder that
# goes when the script ends, and starts nginx or the helper on loopback.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KALDRI_EXTRA_DEBIAN_PACKAGES="nginx-light python3 curl ${BENCH_PACKAGES:-}" "$root/scripts/install-deps" --tests
"$root/scripts/build" "$root/build" >/dev/null
helper="$root/build/shell/kaldri-quenlow-helper"

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers run as another user
background_pids=()
cleanup() {
  kill "${background_pids[@]}" 2>/dev/null || true
  if [[ -f $work/nginx.pid ]]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_nginx PORT SERVER_DIRECTIVES: one worker, no access log; with
# NGINX_EXTRA_SERVERS set, its server blocks too.
start_nginx() {
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile 8192;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  types { audio/mp4 m4a; }
  server { listen 127.0.0.1:$1; $2 }
  ${NGINX_EXTRA_SERVERS:-}
}
CONF
  nginx -c "$work/nginx.conf" -p "$work"
}

# Starts the helper headless and waits for its first answer.
start_helper() {
  QT_QPA_PLATFORM=offscreen "$helper" 2>/dev/null &
  helper_pid=$!
  background_pids+=("$helper_pid")
  until curl -sf http://127.0.0.1:58734/health >/dev/null; do sleep 0.01; done
}
