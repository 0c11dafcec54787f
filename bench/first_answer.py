#!/usr/bin/env python3
"""Time from starting the helper (headless) to its first 200 on /health.

Usage: first_answer.py HELPER_BINARY [RUNS]
Prints the median and the worst of the runs, in seconds.
"""
import http.client
import os
import statistics
import subprocess
import sys
import time

PORT = 58734


def first_answer(binary):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    started = time.perf_counter()
    helper = subprocess.Popen([binary], env=env, stderr=subprocess.DEVNULL)
    try:
        while time.perf_counter() - started < 10:
            try:
                connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=1)
                connection.request("GET", "/health")
                if connection.getresponse().status == 200:
                    return time.perf_counter() - started
            except OSError:
                time.sleep(0.002)
        raise SystemExit("the helper never answered")
    finally:
        helper.kill()
        helper.wait()


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    times = [first_answer(binary) for _ in range(runs)]
    print(f"{statistics.median(times):.3f} {max(times):.3f}")


if __name__ == "__main__":
    main()
