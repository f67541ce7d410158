#!/usr/bin/env python3
"""The CPU time of songexport per note in each format, as ratios to MIDI.

Writes the song file of songexport_bench.py (N notes, default 20000), then
runs songexport into each format to a file, alternately for several rounds,
and takes the least CPU time (user and system, from wait4) of each format's
runs: a busy machine disturbs that less than the wall time. It prints the
ns of CPU per note, the ratio to MIDI's in the same run, the bytes per note
and, with --baseline (another songexport build, such as the one before a
change), the baseline's figure for the formats it has and baseline / new.

--compare-with OTHER runs OTHER on the same song too and says, for each
format, whether its output is byte for byte the same as songexport's (for
Ogg Vorbis it never is: the stream's serial number is drawn at random).

Only figures and ratios are printed; nothing is judged against a clock.
Python standard library only.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import songexport_bench  # noqa: E402  (beside this file)

FORMATS = ["mid", "abc", "musicxml", "svg", "wav", "flac", "mp3", "ogg"]


def run_cpu(program, out, cwd, tempo):
    """Runs one export; returns its CPU seconds, or None if it failed."""
    child = subprocess.Popen(
        [program, "--tempo", str(tempo), "--max-seconds", "100000", "-o", out],
        cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--songexport", required=True)
    parser.add_argument("--baseline", help="another songexport to time")
    parser.add_argument("--compare-with",
                        help="another songexport whose outputs are compared")
    parser.add_argument("--notes", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--tempo", type=int, default=480)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--formats", default=",".join(FORMATS))
    args = parser.parse_args()
    formats = args.formats.split(",")
    programs = [("new", os.path.abspath(args.songexport))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    work = tempfile.mkdtemp(prefix="songexport-cpu-")
    try:
        with open(os.path.join(work, "SONG1.DAT"), "wb") as song:
            song.write(songexport_bench.song_bytes(args.notes,
                                                   random.Random(args.seed)))
        best = {}
        sizes = {}
        for _ in range(args.rounds):
            for fmt in formats:
                for label, program in programs:
                    out = "%s.%s" % (label, fmt)
                    cpu = run_cpu(program, out, work, args.tempo)
                    if cpu is None:
                        best.setdefault((label, fmt), None)
                        continue
                    sizes[(label, fmt)] = os.path.getsize(
                        os.path.join(work, out))
                    key = (label, fmt)
                    if best.get(key) is None or cpu < best[key]:
                        best[key] = cpu
        per_note = {k: v * 1e9 / args.notes for k, v in best.items()
                    if v is not None}
        midi = per_note.get(("new", "mid"))
        print("%-9s %12s %8s %10s %12s %8s" % (
            "format", "ns/note", "/MIDI", "bytes/note", "baseline", "bl/new"))
        for fmt in formats:
            ns = per_note.get(("new", fmt))
            if ns is None:
                print("%-9s %12s" % (fmt, "failed"))
                continue
            base = per_note.get(("baseline", fmt))
            print("%-9s %12.1f %8.2f %10.1f %12s %8s" % (
                fmt, ns, ns / midi if midi else float("nan"),
                sizes[("new", fmt)] / args.notes,
                "%.1f" % base if base else "-",
                "%.2f" % (base / ns) if base else "-"))
        if args.compare_with:
            for fmt in formats:
                out = "other." + fmt
                if run_cpu(os.path.abspath(args.compare_with), out, work,
                           args.tempo) is None:
                    print("%s: the other build failed" % fmt)
                    continue
                with open(os.path.join(work, "new." + fmt), "rb") as a, \
                        open(os.path.join(work, out), "rb") as b:
                    same = a.read() == b.read()
                print("%s: %s" % (fmt, "the same bytes" if same
                                  else "different bytes"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
