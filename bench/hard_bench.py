#!/usr/bin/env python3
"""Times songentry against the iostream port on one workload per kind of delay.

Each workload is N notes "<letter> <delay> y" (the last answered "n"), all
of whose delays are of one kind:

  typical    the varied notes of run_bench.py
  repeated   the same, with the random delays of typical (a fifth of them,
             each text new) drawn from its common and long ones instead
  tie8       integers of 8 or 9 digits exactly halfway between two
             binary32 values, such as 16777217
  mid25, mid30, mid60, mid120
             decimals exactly halfway between two normal binary32 values,
             written with that many significant digits (trailing zeros
             added where the exact midpoint has fewer)
  sub120     midpoints between two subnormal binary32 values, written with
             120 significant digits
  near8      integers of 8 or 9 digits one unit either side of a midpoint
             between two binary32 values, such as 33554433
  near30, near120
             decimals one unit in their last place either side of a
             midpoint between two normal binary32 values, with that many
             significant digits; unlike the workloads above, whose 4096
             texts the delay cache soon holds, these draw from 65536, so
             that most notes are read, not found
  uniform    the one note "C 0.5 y", over and over
  glued      the one note "C0.5y", without blanks, over and over: one item
             to the buffer's end, which the quick road hands over at once
  note_read  the notes "C 0.5 y" through a pipe, one note per read: each
             is written only once the program has taken the one before
             and waits again (--paced-notes of them)
  byte_read  the same, one byte per read

The programs run alternately (songentry, [baseline,] port, songentry, ...),
each in a fresh folder, standard input from the generated file (a pipe for
the paced workloads) and standard output to /dev/null; every song file of a
workload must be byte-identical to the first. For each workload the script
prints the ns per note of each program, the ratio port / songentry and, with
--baseline (another songentry build, such as the one before a change),
songentry / baseline. The figure is the least CPU time (user and system) of
the program's runs, which a busy machine disturbs less than the wall time;
--wall gives the median wall time instead (for the paced workloads that is
mostly this script's own pacing).

Only figures and ratios are printed; nothing is judged against a clock.
Python standard library only.
"""

import argparse
import decimal
import fcntl
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (beside this file)

WORKLOADS = ["typical", "repeated", "uniform", "glued", "tie8", "mid25", "mid30", "mid60",
             "mid120", "sub120", "near8", "near30", "near120", "note_read", "byte_read"]
PACED = {"note_read": "note", "byte_read": "byte"}
UNIFORM_NOTE = "C 0.5 y\n"
GLUED_NOTE = "C0.5y"
POOL = 4096  # distinct delays per workload, drawn at random for each note
NEAR_POOL = 65536  # four times the places of songentry's delay cache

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


def near_delays(rng, count):
    """Texts of `count` digits one unit in their last place off a midpoint."""
    delays = set()
    while len(delays) < NEAR_POOL:
        if count < 10:
            e = rng.randint(25, 29)
            value = (2 ** e) + (2 * rng.randrange(2 ** 23) + 1) * 2 ** (e - 24)
            text = str(value + rng.choice((-1, 1)))
            if 8 <= len(text) <= 9:
                delays.add(text)
            continue
        bits = (rng.randint(1, 253) << 23) | rng.randrange(0x800000)
        value = midpoint(bits)
        # The midpoint to `count` digits, then one unit up or down from it:
        # the kept digits differ from it far past where one double product
        # can tell.
        adjusted = value.adjusted()
        unit = decimal.Decimal(1).scaleb(adjusted - count + 1)
        floor = value.quantize(unit, rounding=decimal.ROUND_FLOOR)
        if floor == value:
            near = value + rng.choice((-unit, unit))
        else:
            near = floor + rng.choice((0, unit))
        if near.adjusted() != adjusted:
            continue
        digits = "".join(map(str, near.as_tuple().digits)).lstrip("0")
        digits = (digits + "0" * count)[:count]
        delays.add("%s.%se%d" % (digits[0], digits[1:], adjusted))
    return sorted(delays)


def generate(path, workload, notes, seed):
    rng = random.Random(seed)
    if workload == "typical":
        return run_bench.generate_notes(path, notes, seed)
    if workload == "repeated":
        return run_bench.generate_notes(path, notes, seed,
                                        run_bench.repeated_delay)
    if workload == "glued":
        with open(path, "w", encoding="ascii", newline="") as out:
            out.write(GLUED_NOTE * (notes - 1) + GLUED_NOTE.replace("y", "n"))
        return os.path.getsize(path)
    if workload in ("uniform",) + tuple(PACED):
        with open(path, "w", encoding="ascii", newline="") as out:
            out.write(UNIFORM_NOTE * (notes - 1) + UNIFORM_NOTE.replace("y", "n"))
        return os.path.getsize(path)
    if workload == "tie8":
        pool = tie8_delays(rng)
    elif workload.startswith("near"):
        pool = near_delays(rng, int(workload[4:]))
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


def pieces_of(path, pace):
    """The writes of a paced workload: one per note, or one per byte."""
    with open(path, "rb") as source:
        data = source.read()
    if pace == "byte":
        return [data[i:i + 1] for i in range(len(data))]
    return [line + b"\n" for line in data.split(b"\n") if line]


def waits_for_input(pid, pipe_write_end):
    """Whether the program has taken all that was written and sleeps."""
    if struct.unpack("i", fcntl.ioctl(pipe_write_end, termios.FIONREAD,
                                      b"\0\0\0\0"))[0] != 0:
        return False
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in "SZ"
    except OSError:
        return True  # gone


def run_program(program, input_path, work_root, label, pieces):
    """Runs `program` in a fresh folder; returns (wall s, CPU s, its dir).

    With `pieces`, standard input is a pipe through which each piece is
    written only once the program has read the one before and waits again.
    """
    run_dir = tempfile.mkdtemp(prefix=label + "-", dir=work_root)
    start = time.perf_counter()
    if pieces is None:
        with open(input_path, "rb") as stdin:
            child = subprocess.Popen([program], stdin=stdin,
                                     stdout=subprocess.DEVNULL, cwd=run_dir)
    else:
        read_end, write_end = os.pipe()
        child = subprocess.Popen([program], stdin=read_end,
                                 stdout=subprocess.DEVNULL, cwd=run_dir)
        os.close(read_end)
        for piece in pieces:
            try:
                os.write(write_end, piece)
            except BrokenPipeError:
                break  # the program has ended: the rest is not for it
            while not waits_for_input(child.pid, write_end):
                pass
        os.close(write_end)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s exited with status %d on %s"
                 % (program, os.waitstatus_to_exitcode(status), input_path))
    return elapsed, usage.ru_utime + usage.ru_stime, run_dir


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--songentry", required=True)
    parser.add_argument("--port", required=True)
    parser.add_argument("--baseline", help="another songentry to compare with")
    parser.add_argument("--notes", type=int, default=1000000)
    parser.add_argument("--paced-notes", type=int, default=20000,
                        help="notes of note_read; byte_read takes a tenth")
    parser.add_argument("--wall", action="store_true",
                        help="median wall time instead of least CPU time")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workload", action="append", choices=WORKLOADS,
                        help="run only these (repeatable; default all)")
    args = parser.parse_args()
    programs = [("songentry", os.path.abspath(args.songentry))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    programs.append(("iostream_port", os.path.abspath(args.port)))
    work_root = tempfile.mkdtemp(prefix="songentry-hard-")
    failed = False
    try:
        print("%-9s %12s %12s %12s %8s %8s %8s" %
              ("workload", "songentry", "baseline", "port", "port/se",
               "port/bl", "bl/se"))
        for workload in args.workload or WORKLOADS:
            path = os.path.join(work_root, workload + ".txt")
            notes = args.notes
            if workload in PACED:
                notes = args.paced_notes
                if PACED[workload] == "byte":
                    notes = max(1, notes // 10)
            generate(path, workload, notes, args.seed)
            pieces = pieces_of(path, PACED[workload]) if workload in PACED \
                else None
            times = {label: [] for label, _ in programs}
            reference = None
            for _ in range(args.rounds):
                for label, program in programs:
                    elapsed, cpu, run_dir = run_program(
                        program, path, work_root, label, pieces)
                    digest, _ = run_bench.song_digest(run_dir)
                    shutil.rmtree(run_dir, ignore_errors=True)
                    times[label].append(elapsed if args.wall else cpu)
                    if reference is None:
                        reference = digest
                    elif digest != reference:
                        print("  %s: SONG1.DAT of %s differs" % (workload, label))
                        failed = True
            os.remove(path)
            pick = statistics.median if args.wall else min
            ns = {label: pick(t) * 1e9 / notes for label, t in times.items()}
            base = ns.get("baseline")
            print("%-9s %12.1f %12s %12.1f %8.1f %8s %8s" % (
                workload, ns["songentry"],
                "%.1f" % base if base else "-", ns["iostream_port"],
                ns["iostream_port"] / ns["songentry"],
                "%.1f" % (ns["iostream_port"] / base) if base else "-",
                "%.2f" % (base / ns["songentry"]) if base else "-"),
                flush=True)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
