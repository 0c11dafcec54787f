#!/usr/bin/env python3
"""Splits each job of an strace log into phases; prints Markdown tables.

usage: job_phases.py TRACE JOBS SEPARATE RECEIVER_PORT
JOBS holds "start end" client times of each job, SEPARATE "yt-dlp curl"
seconds of each run by hand, in the same order.
"""
import re
import statistics
import sys

trace_path, jobs_path, separate_path, receiver_port = sys.argv[1:5]
LINE = re.compile(r"^(\d+) (\d+\.\d+) (.*)$")


def events():
    for raw in open(trace_path):
        match = LINE.match(raw)
        if match:
            yield int(match[1]), float(match[2]), match[3]


def phases(start, end):
    accepted = spawned = execed = exited = reaped = connected = answered = None
    child = None
    for pid, at, call in events():
        if at < start or at > end:
            continue
        if accepted is None and re.match(r"accept4?\(.*\) = \d+$", call):
            accepted = at
        elif spawned is None and (m := re.match(r"clone3?\(.*\) = (\d+)$", call)):
            spawned, child = at, int(m[1])
        elif pid == child and execed is None and call.startswith("execve("):
            execed = at
        elif pid == child and call.startswith("exit_group("):
            exited = at
        elif child and reaped is None and re.search(rf"wait4.*= {child}$", call):
            reaped = at
        elif connected is None and reaped and f"htons({receiver_port})" in call and call.startswith("connect("):
            connected = at
        elif answered is None and connected and call.startswith("sendmsg("):
            answered = at
    marks = [start, accepted, spawned, execed, exited, reaped, connected, answered, end]
    if None in marks:
        raise SystemExit(f"a phase is missing in the job at {start}: {marks}")
    return [b - a for a, b in zip(marks, marks[1:])]


NAMES = [
    "client to accept",
    "accept to fork (read, parse, temp folder)",
    "fork to exec of yt-dlp",
    "yt-dlp running",
    "yt-dlp's exit to the helper seeing it",
    "then to the upload's connect",
    "upload, until the answer is written",
    "answer to the client having it",
]
jobs = [tuple(map(float, line.split())) for line in open(jobs_path)]
split = [phases(start, end) for start, end in jobs]
by_hand = [tuple(map(float, line.split())) for line in open(separate_path)]

ms = lambda seconds: f"{seconds * 1000:.1f}"
print(f"| phase of the job, {len(jobs)} runs | median ms | min ms | max ms |")
print("|---|---|---|---|")
for i, name in enumerate(NAMES):
    column = [run[i] for run in split]
    print(f"| {name} | {ms(statistics.median(column))} | {ms(min(column))} | {ms(max(column))} |")
totals = [end - start for start, end in jobs]
print(f"| whole job, seen by the client | {ms(statistics.median(totals))} | {ms(min(totals))} | {ms(max(totals))} |")
overhead = [t - run[3] - run[6] for t, run in zip(totals, split)]
print(f"| all but yt-dlp and the upload | {ms(statistics.median(overhead))} | {ms(min(overhead))} | {ms(max(overhead))} |")
print()
print("| by hand, same runs | median ms | min ms | max ms |")
print("|---|---|---|---|")
for i, name in enumerate(["yt-dlp alone", "curl alone"]):
    column = [run[i] for run in by_hand]
    print(f"| {name} | {ms(statistics.median(column))} | {ms(min(column))} | {ms(max(column))} |")
