#!/usr/bin/env python3
"""Keeps COUNT idle connections open to 127.0.0.1:PORT until killed: each
connection sends nothing, and one the server closes is opened again at once."""
import resource
import selectors
import socket
import sys

count, port = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
selector = selectors.DefaultSelector()


def open_one():
    sock = socket.create_connection(("127.0.0.1", port))
    selector.register(sock, selectors.EVENT_READ)


for _ in range(count):
    open_one()
print("open", flush=True)
while True:
    for key, _ in selector.select():
        sock = key.fileobj
        try:
            data = sock.recv(4096)
        except OSError:
            data = b""
        if not data:
            selector.unregister(sock)
            sock.close()
            open_one()
