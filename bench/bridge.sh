#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# One /health call from the site's page in Chromium, directly and through the
# helper's bridge window, 200 of each in one run. Prints a Markdown table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
mkdir -p "$work/data"
# Its own data folder, and no release check leaves the machine.
XDG_DATA_HOME="$work/data" https_proxy="http://127.0.0.1:9" start_helper
node "$root/bench/bridge_bench.mjs" "$root/examples/site-page" "${CALLS:-200}"
