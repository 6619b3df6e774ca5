#!/usr/bin/env python3
"""Sends the bridge bodies it refuses, several at once, and measures its memory.

    refused_client.py PORT EDITOR_PID [--parallel N] [--bytes N] [--origin TEXT]

Each of N connections sends a POST to "/import" declaring a body of --bytes
(1.5 GB by default) and streams zeros, reading the answer but going on after
it, until the bridge cuts the connection off or the whole body has gone. No Origin is sent unless --origin
names one (a foreign one is refused the same way). Before the run the editor's
peak resident size (VmHWM) is reset to its present size through
/proc/PID/clear_refs; after it, the script prints per connection the status
line, the bytes sent before the bridge closed and the seconds that took, then
the editor's resident size before (idle) and its peak during the run.
Exits non-zero when a reply is missing or is not a 403.
"""
import argparse
import socket
import sys
import threading
import time

CHUNK = b"\0" * (1024 * 1024)
# A client that is never cut off stops here; the bridge should cut it long before.
MOST_SECONDS = 120


def read_status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as clear_refs:
        clear_refs.write("5")


def send_refused(port, size, origin, result):
    sock = socket.create_connection(("127.0.0.1", port))
    head = f"POST /import?name=Refused HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
    if origin:
        head += f"Origin: {origin}\r\n"
    head += f"Content-Type: application/octet-stream\r\nContent-Length: {size}\r\n\r\n"
    start = time.monotonic()
    sent = 0
    reply = b""
    sock.sendall(head.encode())
    sock.setblocking(False)
    ended = False
    try:
        # Like a hostile page, it goes on sending after the answer and the
        # bridge's end of the connection, until the bridge cuts it off.
        while sent < size and time.monotonic() - start < MOST_SECONDS:
            try:
                data = b"" if ended else sock.recv(65536)
                ended = ended or not data
                reply += data
            except BlockingIOError:
                pass
            try:
                sent += sock.send(CHUNK[: min(len(CHUNK), size - sent)])
            except BlockingIOError:
                time.sleep(0.001)
    except (BrokenPipeError, ConnectionResetError):
        pass
    seconds = time.monotonic() - start
    sock.setblocking(True)
    sock.settimeout(5)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            reply += data
    except (OSError, socket.timeout):
        pass
    sock.close()
    result.update(status=reply.split(b"\r\n", 1)[0].decode(errors="replace"), sent=sent, seconds=seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("pid", type=int)
    parser.add_argument("--parallel", type=int, default=1)
    parser.add_argument("--bytes", type=int, default=1_500_000_000)
    parser.add_argument("--origin", default="")
    args = parser.parse_args()

    idle_kib = read_status_kib(args.pid, "VmRSS")
    reset_peak(args.pid)
    results = [{} for _ in range(args.parallel)]
    threads = [threading.Thread(target=send_refused, args=(args.port, args.bytes, args.origin, r)) for r in results]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    peak_kib = read_status_kib(args.pid, "VmHWM")

    ok = True
    for index, result in enumerate(results):
        print(f"connection {index + 1}: {result['status'] or '(no reply)'}, "
              f"{result['sent'] / 1e6:.1f} MB sent before the cut, {result['seconds']:.2f} s")
        ok &= result["status"].startswith("HTTP/1.1 403")
    print(f"editor VmRSS idle: {idle_kib / 1024:.1f} MB; VmHWM during the run: {peak_kib / 1024:.1f} MB; "
          f"peak above idle: {(peak_kib - idle_kib) / 1024:.1f} MB")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
