#!/usr/bin/env python3
"""Opens COUNT connections to 127.0.0.1:PORT that send nothing, prints "open",
and holds them until killed."""
import resource
import socket
import sys
import time

count, port = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
sockets = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
print("open", flush=True)
while True:
    time.sleep(3600)
