#!/usr/bin/env python3
"""Compares two songexport builds on the same song: the least CPU time
(user and system, of the child alone) of R alternating runs of each, and
their ratio.

    python3 bench/export_ratio.py --new build-rel/songexport \\
        --old /tmp/base/build/songexport --format abc --notes 500000

The song is songexport_bench.py's: the letters C to b, one note in eight a
rest letter, delays of 0.25 to 1 beat and one note in sixteen a third of a
beat (none with --no-thirds). Options: --format (abc, musicxml, mid, svg; default abc), --notes N
(default 500000), --rounds R (default 7), --seed S, and any --arg passed
to both builds (--arg=--meter=6/8). Only figures and the ratio are
printed; nothing is judged against a clock. Python standard library only.
"""

import argparse
import os
import random
import struct
import subprocess
import tempfile

LETTERS = b"CDEFGABcdefgab"


def song_bytes(notes, rng, thirds=True):
    out = bytearray()
    for i in range(notes):
        letter = ord("x") if i % 8 == 7 else rng.choice(LETTERS)
        delay = (1 / 3 if i % 16 == 5 and thirds else
                 rng.choice([0.25, 0.5, 0.75, 1.0]))
        out += (bytes([letter]) + struct.pack("<f", delay)).replace(b"\n",
                                                                    b"\r\n")
    return bytes(out)


def cpu_seconds(command, cwd):
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(command, cwd=cwd, stdout=null,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s: status %d" % (" ".join(command), status))
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--new", required=True)
    parser.add_argument("--old", required=True)
    parser.add_argument("--format", default="abc")
    parser.add_argument("--notes", type=int, default=500000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--arg", action="append", default=[])
    parser.add_argument("--no-thirds", action="store_true",
                        help="no note of a third of a beat")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "SONG1.DAT"), "wb") as song:
            song.write(song_bytes(args.notes, random.Random(args.seed),
                                  not args.no_thirds))
        builds = {"new": os.path.abspath(args.new),
                  "old": os.path.abspath(args.old)}
        least = {name: None for name in builds}
        for _ in range(args.rounds):
            for name, program in builds.items():
                command = [program, "-t", args.format, "-o", "-"] + args.arg
                command.append("SONG1.DAT")
                seconds = cpu_seconds(command, folder)
                if least[name] is None or seconds < least[name]:
                    least[name] = seconds
    for name in builds:
        print("%s: least CPU %.3f s (%.1f ns a note)" %
              (name, least[name], least[name] * 1e9 / args.notes))
    print("ratio new/old: %.3f" % (least["new"] / least["old"]))


if __name__ == "__main__":
    main()
