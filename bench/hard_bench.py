#!/usr/bin/env python3
"""Times songentry against the iostream port on one workload per kind of delay.

Each workload is N notes "<letter> <delay> y" (the last answered "n"), all
of whose delays are of one kind:

  typical    the varied notes of run_bench.py
  tie8       integers of 8 or 9 digits exactly halfway between two
             binary32 values, such as 16777217
  mid25, mid30, mid60, mid120
             decimals exactly halfway between two normal binary32 values,
             written with that many significant digits (trailing zeros
             added where the exact midpoint has fewer)
  sub120     midpoints between two subnormal binary32 values, written with
             120 significant digits

The programs run alternately (songentry, [baseline,] port, songentry, ...),
each in a fresh folder, standard input from the generated file and standard
output to /dev/null; every song file of a workload must be byte-identical to
the first. For each workload the script prints the median ns per note of
each program, the ratio port / songentry and, with --baseline (another
songentry build, such as the one before a change), songentry / baseline.

Only figures and ratios are printed; nothing is judged against a clock.
Python standard library only.
"""

import argparse
import decimal
import os
import random
import shutil
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (beside this file)

WORKLOADS = ["typical", "tie8", "mid25", "mid30", "mid60", "mid120", "sub120"]
POOL = 4096  # distinct delays per workload, drawn at random for each note

decimal.getcontext().prec = 400


def exact(value):
    """The exact decimal value of a float (every binary value has one)."""
    return decimal.Decimal(value)


def midpoint(bits):
    """The exact decimal halfway between binary32 `bits` and the next one up."""
    low = struct.unpack("<f", struct.pack("<I", bits))[0]
    high = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    return (exact(low) + exact(high)) / 2


def significant(value):
    """(digits, exponent): value = int(digits) × 10^exponent, no trailing 0."""
    sign, digits, exponent = value.normalize().as_tuple()
    text = "".join(map(str, digits))
    return text, exponent


def written(value, count):
    """`value` in scientific form with exactly `count` significant digits."""
    digits, exponent = significant(value)
    assert len(digits) <= count, (value, count)
    padded = digits + "0" * (count - len(digits))
    # int(digits) * 10^exponent = d.ddd × 10^(exponent + len(digits) - 1)
    power = exponent + len(digits) - 1
    return "%s.%se%d" % (padded[0], padded[1:], power)


def tie8_delays(rng):
    delays = []
    while len(delays) < POOL:
        # In [2^e, 2^(e+1)) the binary32 values are 2^(e-23) apart, so
        # their midpoints are odd multiples of 2^(e-24).
        e = rng.randint(24, 29)
        value = (2 ** e) + (2 * rng.randrange(2 ** 23) + 1) * 2 ** (e - 24)
        text = str(value)
        if 8 <= len(text) <= 9:
            delays.append(text)
    return delays


def midpoint_delays(rng, count, subnormal):
    delays = []
    while len(delays) < POOL:
        if subnormal:
            bits = rng.randrange(1, 0x7FFFFF)
        else:
            bits = (rng.randint(1, 253) << 23) | rng.randrange(0x800000)
        value = midpoint(bits)
        digits, _ = significant(value)
        # Midpoints whose own digits come close to the count, padded to it.
        if count - 6 < len(digits) <= count or (count > 113 and len(digits) > 95):
            delays.append(written(value, count))
    return delays


def generate(path, workload, notes, seed):
    rng = random.Random(seed)
    if workload == "typical":
        return run_bench.generate_notes(path, notes, seed)
    if workload == "tie8":
        pool = tie8_delays(rng)
    elif workload == "sub120":
        pool = midpoint_delays(rng, 120, True)
    else:
        pool = midpoint_delays(rng, int(workload[3:]), False)
    letters = run_bench.LETTERS
    with open(path, "w", encoding="ascii", newline="") as out:
        chunk = []
        for i in range(notes):
            chunk.append("%s %s %s\n" % (rng.choice(letters), rng.choice(pool),
                                         "n" if i == notes - 1 else "y"))
            if len(chunk) >= 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))
    return os.path.getsize(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--songentry", required=True)
    parser.add_argument("--port", required=True)
    parser.add_argument("--baseline", help="another songentry to compare with")
    parser.add_argument("--notes", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workload", action="append", choices=WORKLOADS,
                        help="run only these (repeatable; default all)")
    args = parser.parse_args()
    programs = [("songentry", os.path.abspath(args.songentry))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    programs.append(("iostream_port", os.path.abspath(args.port)))
    use_time = run_bench.have_gnu_time()
    work_root = tempfile.mkdtemp(prefix="songentry-hard-")
    failed = False
    try:
        print("%-8s %12s %12s %12s %8s %8s %8s" %
              ("workload", "songentry", "baseline", "port", "port/se",
               "port/bl", "se/bl"))
        for workload in args.workload or WORKLOADS:
            path = os.path.join(work_root, workload + ".txt")
            generate(path, workload, args.notes, args.seed)
            times = {label: [] for label, _ in programs}
            reference = None
            for _ in range(args.rounds):
                for label, program in programs:
                    elapsed, _, run_dir = run_bench.run_once(
                        program, path, work_root, label, use_time)
                    digest, _ = run_bench.song_digest(run_dir)
                    shutil.rmtree(run_dir, ignore_errors=True)
                    times[label].append(elapsed)
                    if reference is None:
                        reference = digest
                    elif digest != reference:
                        print("  %s: SONG1.DAT of %s differs" % (workload, label))
                        failed = True
            os.remove(path)
            ns = {label: statistics.median(t) * 1e9 / args.notes
                  for label, t in times.items()}
            base = ns.get("baseline")
            print("%-8s %12.1f %12s %12.1f %8.1f %8s %8s" % (
                workload, ns["songentry"],
                "%.1f" % base if base else "-", ns["iostream_port"],
                ns["iostream_port"] / ns["songentry"],
                "%.1f" % (ns["iostream_port"] / base) if base else "-",
                "%.2f" % (ns["songentry"] / base) if base else "-"),
                flush=True)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
