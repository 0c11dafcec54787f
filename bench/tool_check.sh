#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The first /health answer while the start-up check for a new yt-dlp waits on
# a release server that accepts and never answers, beside a build that
# fetches nothing; then what one daily check costs. Prints Markdown tables.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}
"$root/scripts/build" "$root/build-nofetch" -DKALDRI_TESTS=OFF -DKALDRI_FETCH_TOOLS=OFF >/dev/null
"$root/scripts/build" "$root/build" -DKALDRI_TESTS=ON >/dev/null

# The slow release server: every https request the helper makes goes through
# this proxy (https_proxy), which takes the connection and says nothing.
stall_port=58795
python3 -c '
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
' "$stall_port" &
background_pids+=($!)

mkdir -p "$work/data"
read -r on_median on_worst < <(XDG_DATA_HOME="$work/data" https_proxy="http://127.0.0.1:$stall_port" \
  python3 "$root/bench/first_answer.py" "$helper" "$runs")
read -r off_median off_worst < <(XDG_DATA_HOME="$work/data" \
  python3 "$root/bench/first_answer.py" "$root/build-nofetch/shell/kaldri-quenlow-helper" "$runs")

echo "| start to first 200 on /health, median of $runs (worst) | value |"
echo "|---|---|"
echo "| release check on, its server stalled | $on_median s ($on_worst s) |"
echo "| built without fetching | $off_median s ($off_worst s) |"
echo
"$root/build/bench/kaldri_tool_check_bench"
