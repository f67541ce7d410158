#!/usr/bin/env python3
"""Times songexport on a song of many notes, in each of its formats.

Writes a song file of N notes (default 100000), stored as songentry stores
them: the letters C D E F G A B c d e f g a b and, one note in eight, a rest
letter; delays of 0.25, 0.5, 0.75 and 1 beat, and one note in sixteen a
length off every grid (a third of a beat). Then runs songexport into each
format, alternately for several rounds, and prints the median wall time of
each, the output's size and songexport's peak resident memory (through GNU
time, where /usr/bin/time is there).

The tempo is 480 beats a minute (--tempo); the default song's audio lasts
about two hours, so every run passes --max-seconds 100000.

Only figures are printed; nothing is judged against a clock. Python
standard library only.
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import tempfile
import time

FORMATS = ["mid", "abc", "musicxml", "svg", "wav", "flac"]
LETTERS = b"CDEFGABcdefgab"


def song_bytes(notes, rng):
    out = bytearray()
    for i in range(notes):
        letter = ord("x") if i % 8 == 7 else rng.choice(LETTERS)
        delay = 1 / 3 if i % 16 == 5 else rng.choice([0.25, 0.5, 0.75, 1.0])
        out += (bytes([letter]) + struct.pack("<f", delay)).replace(b"\n",
                                                                    b"\r\n")
    return bytes(out)


def run(command, cwd):
    start = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=False)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit("%s: status %d: %s" %
                         (" ".join(command), result.returncode, result.stderr))
    return elapsed


def max_rss_kib(command, cwd):
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=False)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--songexport", required=True)
    parser.add_argument("--notes", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--tempo", type=int, default=480)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--formats", default=",".join(FORMATS),
                        help="the formats to run, by extension, comma "
                        "separated (default: all)")
    args = parser.parse_args()
    formats = args.formats.split(",")
    songexport = os.path.abspath(args.songexport)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "SONG1.DAT"), "wb") as song:
            song.write(song_bytes(args.notes, random.Random(args.seed)))
        times = {name: [] for name in formats}
        for _ in range(args.rounds):
            for name in formats:
                command = [songexport, "--tempo", str(args.tempo),
                           "--max-seconds", "100000", "-o", "tune." + name]
                times[name].append(run(command, work))
        print("%d notes at %d beats a minute, median of %d runs" %
              (args.notes, args.tempo, args.rounds))
        for name in formats:
            command = [songexport, "--tempo", str(args.tempo),
                       "--max-seconds", "100000", "-o", "tune." + name]
            rss = max_rss_kib(command, work)
            size = os.path.getsize(os.path.join(work, "tune." + name))
            os.remove(os.path.join(work, "tune." + name))
            print("%-8s %8.3f s  %12d bytes  %s" %
                  (name, statistics.median(times[name]), size,
                   "%d KiB peak" % rss if rss is not None else ""))


if __name__ == "__main__":
    main()
