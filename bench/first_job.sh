#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The first job on a fresh computer, on a 20 Mbit/s link: from the first tool
# check to the first job's download done, for this tree and for the commit
# named by BEFORE (default: the one before yt-dlp and Deno were fetched at
# once), each built with this bench. Prints a Markdown table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
before=${BEFORE:-}
runs=${RUNS:-3}
KALDRI_EXTRA_DEBIAN_PACKAGES="iproute2 git" "$root/scripts/install-deps" --tests >&2
"$root/scripts/build" "$root/build" -DKALDRI_TESTS=ON >/dev/null

work=$(mktemp -d)
cleanup() {
  if [[ -d $work/before ]]; then git -C "$root" worktree remove --force "$work/before" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Loopback at 20 Mbit/s, in a network of its own: frames of an Ethernet's
# size, so that the bucket's burst holds one.
slow_link() {
  "$root/build/tests/in_private_loopback" bash -c \
    'ip link set lo mtu 1500 && tc qdisc add dev lo root tbf rate 20mbit burst 32kb latency 100ms && exec "$@"' \
    bash "$@"
}

echo "| build | yt-dlp archive alone | first job done | over the archive alone (target 3 s) | both tools kept | a transfer cut at half |"
echo "|---|---|---|---|---|---|"
if [[ -n $before ]]; then
  git -C "$root" worktree add --detach "$work/before" "$before" >/dev/null 2>&1
  cp "$root/bench/first_job_bench.cpp" "$root/bench/CMakeLists.txt" "$work/before/bench/"
  cp "$root/tests/release_fixtures.h" "$work/before/tests/"
  KALDRI_BUILD_TARGETS=kaldri_first_job_bench "$work/before/scripts/build" "$work/before/build" -DKALDRI_TESTS=ON >/dev/null
  for _ in $(seq "$runs"); do slow_link "$work/before/build/bench/kaldri_first_job_bench" "before ($before)"; done
fi
for _ in $(seq "$runs"); do slow_link "$root/build/bench/kaldri_first_job_bench" "this tree"; done
