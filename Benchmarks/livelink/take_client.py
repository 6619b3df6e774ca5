#!/usr/bin/env python3
"""Sends the bridge a skeleton, then the largest take, and measures it.

    take_client.py PORT EDITOR_PID [--bones N] [--frames N] [--fps N] [--takes N]

The take's body is made on the fly (a few megabytes repeated) and streamed to
the socket, so nothing of its size is on disk or in this process. For each take
it prints how long sending took, the time from the last byte sent to the
editor's 204, the conversion rate that makes, and the editor's memory
(/proc/PID/status: VmHWM, the peak resident size, and VmRSS sampled while the
take was under way). Exits non-zero when an answer is not the expected one.
"""
import argparse
import array
import math
import os
import socket
import sys
import threading
import time

RECORD_BYTES = 40
ORIGIN = "https://halvern.app"
# Frames per generated chunk: about 4 MB at 2048 bones.
CHUNK_FRAMES = 50


def cpu_seconds(pid):
    """(user, system) CPU seconds the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rpartition(")")[2].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def read_status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/{pid}/status")


class RssSampler(threading.Thread):
    """VmRSS of a process every few milliseconds, with the time of each sample."""

    def __init__(self, pid, interval=0.01):
        super().__init__(daemon=True)
        self.pid = pid
        self.interval = interval
        self.samples = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.samples.append((time.perf_counter(), read_status_kib(self.pid, "VmRSS")))
            time.sleep(self.interval)

    def stop(self):
        self.stopping.set()
        self.join()

    def peak_kib(self):
        return max((kib for _, kib in self.samples), default=0)

    def at(self, moment):
        """The last sample taken at or before moment."""
        earlier = [kib for t, kib in self.samples if t <= moment]
        return earlier[-1] if earlier else 0


def head(target, port, length):
    return (f"POST {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: {ORIGIN}\r\n"
            f"Content-Type: application/octet-stream\r\nContent-Length: {length}\r\n\r\n").encode()


def read_reply(sock):
    """(status, body, seconds at the first byte of the reply) of one reply."""
    data = b""
    first_byte = None
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the editor closed the connection without a reply")
        if first_byte is None:
            first_byte = time.perf_counter()
        data += chunk
    head_bytes, _, body = data.partition(b"\r\n\r\n")
    lines = head_bytes.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the editor closed the connection in the middle of a reply")
        body += chunk
    return status, body, first_byte


def chain_skeleton(bones):
    names = ",".join(f'"b{bone}"' for bone in range(bones))
    parents = ",".join(str(bone - 1) for bone in range(bones))
    return f'{{"bones":[{names}],"parents":[{parents}]}}'.encode()


def take_chunk(bones, frames):
    """frames × bones records of a slow bend about Z, unnormalised rotations."""
    values = array.array("f")
    for frame in range(frames):
        for bone in range(bones):
            half = 0.001 * (bone + frame)
            values.extend((0.0, 0.0, 10.0 + 0.01 * frame, 0.0, 0.0, 1.01 * math.sin(half), 1.01 * math.cos(half),
                           1.0, 1.0, 1.0))
    if sys.byteorder != "little":
        values.byteswap()
    return values.tobytes()


def gib(kib):
    return kib * 1024 / 1e9


def send_take(sock, args, chunk):
    body_bytes = args.frames * args.bones * RECORD_BYTES
    full_chunks, rest_frames = divmod(args.frames, CHUNK_FRAMES)
    target = f"/livelink?kind=take&frames={args.frames}&fps={args.fps:g}"
    sampler = RssSampler(args.pid)
    sampler.start()
    started = time.perf_counter()
    sock.sendall(head(target, args.port, body_bytes))
    for _ in range(full_chunks):
        sock.sendall(chunk)
    if rest_frames:
        sock.sendall(chunk[:rest_frames * args.bones * RECORD_BYTES])
    last_byte = time.perf_counter()
    user_before, system_before = cpu_seconds(args.pid)
    status, body, answered = read_reply(sock)
    user_after, system_after = cpu_seconds(args.pid)
    if status != 204:
        sampler.stop()
        raise RuntimeError(f"the take got {status}: {body.decode(errors='replace')}")
    # The request's body is freed once the reply is written: give it a moment.
    time.sleep(1.0)
    sampler.stop()
    return {
        "body_bytes": body_bytes,
        "send_s": last_byte - started,
        "to_204_s": answered - last_byte,
        "editor_user_s": user_after - user_before,
        "editor_system_s": system_after - system_before,
        "rss_at_last_byte_kib": sampler.at(last_byte),
        "rss_peak_sampled_kib": sampler.peak_kib(),
        "hwm_kib": read_status_kib(args.pid, "VmHWM"),
        "rss_after_kib": read_status_kib(args.pid, "VmRSS"),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("pid", type=int)
    parser.add_argument("--bones", type=int, default=2048)
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--fps", type=float, default=30.0)
    parser.add_argument("--takes", type=int, default=1, help="takes sent one after the other")
    args = parser.parse_args()

    with socket.create_connection(("127.0.0.1", args.port)) as sock:
        skeleton = chain_skeleton(args.bones)
        sock.sendall(head("/livelink?kind=skeleton", args.port, len(skeleton)) + skeleton)
        status, body, _ = read_reply(sock)
        if status != 200:
            raise RuntimeError(f"the skeleton got {status}: {body.decode(errors='replace')}")
        chunk = take_chunk(args.bones, CHUNK_FRAMES)
        baseline = read_status_kib(args.pid, "VmHWM")
        print(f"BASELINE hwm_kib={baseline}")
        for number in range(1, args.takes + 1):
            result = send_take(sock, args, chunk)
            print(f"TAKE number={number} " + " ".join(f"{key}={value:.6f}" if isinstance(value, float)
                                                      else f"{key}={value}" for key, value in result.items()))
            sys.stdout.flush()
            print(f"  take {number}: {result['body_bytes']:,} bytes sent in {result['send_s']:.2f} s; "
                  f"last byte to 204 {result['to_204_s']:.3f} s "
                  f"({result['body_bytes'] / result['to_204_s'] / 1e9:.2f} GB/s of body; the editor used "
                  f"{result['editor_user_s']:.2f} s user, {result['editor_system_s']:.2f} s system CPU); "
                  f"VmHWM {gib(result['hwm_kib']):.2f} GB, VmRSS at the last byte "
                  f"{gib(result['rss_at_last_byte_kib']):.2f} GB, after {gib(result['rss_after_kib']):.2f} GB",
                  file=sys.stderr)


if __name__ == "__main__":
    try:
        main()
    except (OSError, RuntimeError) as failure:
        print(f"take_client.py: {failure}", file=sys.stderr)
        sys.exit(1)
