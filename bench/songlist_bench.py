#!/usr/bin/env python3
"""Measures songlist on a large song file, against od(1) as a peer.

Writes a song file of many random notes (stored as songentry stores them,
line-end translation included), then runs, alternately for several rounds,
songlist in each of its three formats and `od -An -v -tx1` on the same file,
all with standard output to /dev/null. Prints the median wall time of each
and its ratio to od's, and songlist's peak resident memory (through GNU
time) on that file and on one ten times its size, to show that memory does
not grow with the file.

Only figures and ratios are printed; nothing is judged against a clock.
Python standard library only.
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BLANKS = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}


def song_bytes(notes, rng):
    letters = [b for b in range(256) if b not in BLANKS]
    out = bytearray()
    for _ in range(notes):
        delay = struct.pack("<f", rng.choice([0.5, 1.0, 8.625, -2.0, 0.25]) *
                            rng.choice([1, 3, 7, 1e-3, 1e3]))
        record = bytes([rng.choice(letters)]) + delay
        out += record.replace(b"\n", b"\r\n")
    return bytes(out)


def wall_time(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def max_rss_kib(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=False)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--songlist", required=True)
    parser.add_argument("--notes", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        song = os.path.join(work, "SONG1.DAT")
        data = song_bytes(args.notes, random.Random(1))
        with open(song, "wb") as f:
            f.write(data)
        count = subprocess.run([args.songlist, "--count", song],
                               capture_output=True, text=True, check=True)
        if count.stdout.strip() != str(args.notes):
            sys.exit(f"songlist counted {count.stdout.strip()} notes")

        commands = {
            "songlist": [args.songlist, song],
            "songlist --count": [args.songlist, "--count", song],
            "songlist --csv": [args.songlist, "--csv", song],
            "od -An -v -tx1": ["od", "-An", "-v", "-tx1", song],
        }
        times = {name: [] for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                times[name].append(wall_time(command))
        peer = statistics.median(times["od -An -v -tx1"])
        print(f"{args.notes} notes, {len(data)} bytes, "
              f"median of {args.rounds} rounds:")
        for name, runs in times.items():
            median = statistics.median(runs)
            print(f"  {name:18} {median:8.3f} s  {median / peer:6.3f} x od")

        big = os.path.join(work, "BIG.DAT")
        with open(big, "wb") as f:
            for _ in range(10):
                f.write(data)
        small_rss = max_rss_kib([args.songlist, song])
        big_rss = max_rss_kib([args.songlist, big])
        print(f"peak RSS: {small_rss} KiB for {len(data)} bytes, "
              f"{big_rss} KiB for {10 * len(data)} bytes")


if __name__ == "__main__":
    main()
