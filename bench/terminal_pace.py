#!/usr/bin/env python3
"""Times songentry at a pseudo-terminal, one note at a time as a person
types it: each answer is sent only once its prompt is on the screen. At a
terminal every note is made durable (fdatasync) before the next prompt, so
this shows what that costs per note, side by side with a peer binary (for
example a build without it) in the same run.

    bench/terminal_pace.py BINARY [PEER] [--notes N] [--rounds R]

Run by hand; the song file goes to a fresh directory under the current one
(so on the disk being measured, not /tmp if that is tmpfs).
"""
import argparse
import os
import pty
import shutil
import statistics
import tempfile
import time


def read_until(fd, text):
    seen = b""
    while not seen.endswith(text):
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError("program ended early: " + repr(seen[-80:]))
        seen += chunk


def one_run(binary, notes, where):
    d = tempfile.mkdtemp(dir=where)
    try:
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(d)
            os.execv(binary, [binary])
        read_until(fd, b"Enter letter: ")
        start = time.perf_counter()
        for i in range(notes):
            os.write(fd, b"C\n")
            read_until(fd, b"Enter delay: ")
            os.write(fd, b"0.5\n")
            read_until(fd, b"(y/n)? ")
            os.write(fd, b"y\n" if i + 1 < notes else b"n\n")
            if i + 1 < notes:
                read_until(fd, b"Enter letter: ")
        took = time.perf_counter() - start
        os.waitpid(pid, 0)
        os.close(fd)
        size = os.path.getsize(os.path.join(d, "SONG1.DAT"))
        assert size == 5 * notes, size
        return took / notes
    finally:
        shutil.rmtree(d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("peer", nargs="?")
    ap.add_argument("--notes", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    binaries = [os.path.abspath(args.binary)]
    if args.peer:
        binaries.append(os.path.abspath(args.peer))
    times = {b: [] for b in binaries}
    for _ in range(args.rounds):
        for b in binaries:
            times[b].append(one_run(b, args.notes, os.getcwd()))
    for b in binaries:
        print(f"{b}: {statistics.median(times[b]) * 1e6:.0f} us per note "
              f"(median of {args.rounds} runs of {args.notes} notes)")


if __name__ == "__main__":
    main()
