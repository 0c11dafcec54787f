#!/usr/bin/env python3
"""Posts one job to the helper as a page would and prints the seconds from
sending the request to having the whole answer, and the client's clock at both
ends: "seconds start end". Fails unless the answer is the success answer.

usage: post_job.py MEDIA_URL UPLOAD_URL
"""
import http.client
import json
import sys
import time

body = json.dumps({"youtubeUrl": sys.argv[1], "uploadUrl": sys.argv[2], "uploadToken": "t", "jobId": "bench"})
connection = http.client.HTTPConnection("127.0.0.1", 58734, timeout=600)
start = time.time()
connection.request("POST", "/api/download-and-upload", body, {"Content-Type": "application/json"})
answer = connection.getresponse().read()
end = time.time()
if json.loads(answer).get("ok") is not True:
    sys.exit(f"job failed: {answer!r}")
print(f"{end - start:.6f} {start:.6f} {end:.6f}")
