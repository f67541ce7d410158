#!/usr/bin/env python3
"""Kills songentry at random moments while it stores a large piped tune, and
counts the song files left torn (ending inside a record) or otherwise not a
whole prefix of the tune's records.

    bench/kill_trials.py BINARY [--trials N] [--notes N] [--signals INT,TERM]

With a stop signal (INT, TERM, HUP, QUIT) no file may be torn. With KILL a
torn tail is possible; the next run must cut it off (see --repair).
Run by hand; it takes about a minute per thousand trials.
"""
import argparse
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

DELAYS = ["0", "138", "8.625", "0.5", "17.25"]  # 138 and 8.625 hold 0x0A


def make_tune(notes, seed):
    rnd = random.Random(seed)
    parts = []
    stored = bytearray()
    ends = {0}
    for i in range(notes):
        letter = rnd.choice("ABCDEFG")
        delay = rnd.choice(DELAYS)
        parts.append(letter + delay + ("y" if i + 1 < notes else " n"))
        record = letter.encode() + struct.pack("<f", float(delay))
        stored += record.replace(b"\n", b"\r\n")
        ends.add(len(stored))
    return "".join(parts).encode(), bytes(stored), ends


def default_stop_signals():
    # A background shell job starts with SIGINT and SIGQUIT ignored, and the
    # program keeps signals it was started with ignored.
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def feed(pipe, data):
    try:
        pipe.write(data)
        pipe.close()
    except BrokenPipeError:
        pass  # killed before it read everything


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--trials", type=int, default=300)
    ap.add_argument("--notes", type=int, default=300_000)
    ap.add_argument("--signals", default="INT,TERM,HUP")
    ap.add_argument("--repair", action="store_true",
                    help="after each kill, run once more and check the file")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    tune, stored, ends = make_tune(args.notes, 1)

    with tempfile.TemporaryDirectory() as d:
        start = time.monotonic()
        subprocess.run([binary], input=tune, cwd=d, stdout=subprocess.DEVNULL,
                       check=True)
        span = time.monotonic() - start
    print(f"one whole run: {span * 1000:.1f} ms, {len(stored)} bytes stored")

    rnd = random.Random(2)
    for name in args.signals.split(","):
        sig = getattr(signal, "SIG" + name)
        killed = torn = wrong = repaired = 0
        for _ in range(args.trials):
            with tempfile.TemporaryDirectory() as d:
                p = subprocess.Popen([binary], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, cwd=d,
                                     preexec_fn=default_stop_signals)
                writer = threading.Thread(target=feed, args=(p.stdin, tune))
                writer.daemon = True
                writer.start()
                time.sleep(rnd.uniform(0, span))
                p.send_signal(sig)
                p.wait()
                if p.returncode == -sig:
                    killed += 1
                path = os.path.join(d, "SONG1.DAT")
                data = open(path, "rb").read() if os.path.exists(path) else b""
                if not stored.startswith(data):
                    wrong += 1
                elif len(data) not in ends:
                    torn += 1
                if args.repair and len(data) not in ends:
                    r = subprocess.run([binary], input=b"Z 2 n", cwd=d,
                                       capture_output=True)
                    after = open(path, "rb").read()
                    whole = max(e for e in ends if e <= len(data))
                    if (r.returncode == 0 and b"removed a torn record" in r.stderr
                            and after == data[:whole] + b"Z\x00\x00\x00\x40"):
                        repaired += 1
        print(f"SIG{name}: {args.trials} trials, {killed} killed by it, "
              f"{torn} torn, {wrong} not a prefix"
              + (f", {repaired} repaired" if args.repair else ""))


if __name__ == "__main__":
    sys.exit(main())
