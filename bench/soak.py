#!/usr/bin/env python3
"""Runs jobs and health checks against the helper, each on a new connection,
checks every answer, and prints what the helper held before and after.

usage: soak.py HELPER_PID TEMP_DIR RECEIVER_PORT JOBS
"""
import http.client
import json
import os
import sys
import time

pid, temp_dir, receiver_port, jobs = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
WARM_UP = 100


def descriptors():
    return len(os.listdir(f"/proc/{pid}/fd"))


def resident_kib():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])


def ask(method, path, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", 58734, timeout=60)
    headers = {"Content-Type": "application/json"} if body else {}
    connection.request(method, path, body, headers)
    response = connection.getresponse()
    answer = response.status, json.loads(response.read())
    connection.close()
    return answer


def job(number):
    job_id = f"soak-{number}"
    body = json.dumps({"youtubeUrl": f"https://media.example/watch?v={number}",
                       "uploadUrl": f"http://127.0.0.1:{receiver_port}/upload",
                       "uploadToken": "t", "jobId": job_id})
    answer = ask("POST", "/api/download-and-upload", body)
    if answer != (200, {"ok": True, "jobId": job_id}):
        sys.exit(f"job {number}: {answer}")
    health = ask("GET", "/health")
    if health[0] != 200 or health[1].get("ok") is not True:
        sys.exit(f"health after job {number}: {health}")


for number in range(WARM_UP):
    job(number)
fds_before, rss_before = descriptors(), resident_kib()
rss_samples = []
start = time.monotonic()
for number in range(WARM_UP, WARM_UP + jobs):
    job(number)
    if (number - WARM_UP + 1) % (jobs // 8 or 1) == 0:
        rss_samples.append(resident_kib())
seconds = time.monotonic() - start
fds_after, rss_after = descriptors(), resident_kib()
left = [name for name in os.listdir(temp_dir) if name.startswith("kaldri-job-")]

mb = lambda kib: f"{kib / 1024:.1f} MB"
print("| measure | value |")
print("|---|---|")
print(f"| jobs, each followed by a health check, all answered right | {jobs} in {seconds:.0f} s |")
print(f"| open descriptors after the warm-up / at the end | {fds_before} / {fds_after} |")
print(f"| job folders left in the temporary folder | {len(left)} |")
print(f"| resident memory after the warm-up / at the end | {mb(rss_before)} / {mb(rss_after)} |")
print(f"| resident memory, lowest / highest of 8 samples | {mb(min(rss_samples))} / {mb(max(rss_samples))} |")
print(f"| growth (target within 5 MB) | {mb(max(rss_samples + [rss_after]) - rss_before)} |")
