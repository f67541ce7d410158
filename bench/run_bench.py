#!/usr/bin/env python3
"""Measures songentry against the plain iostream port of the same dialogue.

Throughput: both programs read the same generated input of many notes,
alternately for several rounds, each run in a fresh folder with standard
input from a file and standard output to /dev/null. Every song file written
must be byte-identical to the first one; the script exits nonzero otherwise.
It prints the median wall time of each program and the ratio of the port's
time to songentry's.

Peak memory: songentry's maximum resident set size (through GNU time, which
reports it for the one program it runs) on the many-note input and on single
notes whose delay is one number of about 100 MiB.

Only figures and ratios are printed; nothing is judged against a clock.
Python standard library only.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024

# Delays as people type them, plus a few with bits holding 0x0A (8.625 is
# 00 00 0A 41) so that the line-end translation is exercised.
COMMON_DELAYS = [
    "0.5", "1", "2", "0.25", "1.25", "0.125", "0.75", "1.5", "3", "4",
    "0.0625", "0.375", "3.75e-1", "1.25E0", "5e-1", "2.5e-1", ".5", ".25",
    "+1.5", "-0.5", "0", "0.0", "10", "1.0", "2.00", "0.333", "0.66",
    "8.625", "8.6250", "17.25",
]

LONG_DELAYS = [
    "0.333333333333333333333333",
    "0.66666666666666666666666666666667",
    "1.41421356237309504880168872420969807856967187537694",
    "3.14159265358979323846264338327950288419716939937510",
    "0.1000000000000000055511151231257827021181583404541015625",
    "2.718281828459045235360287471352662497757247093699959574966",
    "1.00000005960464477539062500000000000000000000000000001",
    "0.000000000000000000000000000000000000011754943508222875",
    "340282346638528859811704183484516925440",
    "123456789012345678901234567890e-25",
]

LETTERS = "ABCDEFGabcdefg#"


def random_delay(rng):
    """One delay string, all of them well inside the binary32 range."""
    roll = rng.random()
    if roll < 0.70:
        return rng.choice(COMMON_DELAYS)
    if roll < 0.80:
        return rng.choice(LONG_DELAYS)
    if roll < 0.90:
        return repr(rng.uniform(0.01, 8.0))  # up to 17 significant digits
    if roll < 0.95:
        return "%.9g" % rng.uniform(0.001, 100.0)
    return "%de%d" % (rng.randint(1, 9999), rng.randint(-8, 3))


def repeated_delay(rng):
    """A delay of the common or the long list, in the proportions of
    random_delay: every text recurs, and none is new after its first."""
    if rng.random() < 0.875:
        return rng.choice(COMMON_DELAYS)
    return rng.choice(LONG_DELAYS)


def generate_notes(path, count, seed, delay_of=random_delay):
    """Writes `count` notes: letter, delay, then 'y', and 'n' after the last."""
    rng = random.Random(seed)
    separators = [" ", " ", " ", "\n", "\n", "\t", "  ", "\r\n"]
    with open(path, "w", encoding="ascii", newline="") as out:
        chunk = []
        for i in range(count):
            answer = "n" if i == count - 1 else "y"
            chunk.append(rng.choice(LETTERS))
            chunk.append(rng.choice(separators))
            chunk.append(delay_of(rng))
            chunk.append(rng.choice(separators))
            chunk.append(answer)
            chunk.append("\n")
            if len(chunk) >= 60000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))
    return os.path.getsize(path)


def generate_long_number(path, size, kind):
    """One note "C <number> n" whose number takes about `size` bytes.

    kind "zeros": 1.000...0001, which rounds to 1.0.
    kind "digits": 0.1234567890123..., all of it significant.
    Returns the binary32 bits the delay must round to.
    """
    block = 1 << 20
    with open(path, "wb") as out:
        if kind == "zeros":
            out.write(b"C 1.")
            left = size - 2
            zeros = b"0" * block
            while left > 0:
                n = min(left, block)
                out.write(zeros[:n])
                left -= n
            out.write(b"1 n\n")
            expected = struct.unpack("<I", struct.pack("<f", 1.0))[0]
        else:
            out.write(b"C 0.")
            digits = (b"1234567890" * (block // 10 + 1))[:block]
            left = size - 2
            while left > 0:
                n = min(left, block)
                out.write(digits[:n])
                left -= n
            out.write(b" n\n")
            # The decimal differs from 0.123456789012345678901... only far
            # beyond the digits that decide a binary32.
            value = float("0.12345678901234567890123456789")
            expected = struct.unpack("<I", struct.pack("<f", value))[0]
    return expected


GNU_TIME = "/usr/bin/time"


def have_gnu_time():
    try:
        probe = subprocess.run([GNU_TIME, "-f", "%M", "true"],
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return False
    return probe.stderr.strip().isdigit()


def run_once(program, input_path, work_root, label, use_time):
    """Runs `program` in a fresh folder; returns (seconds, max RSS bytes, dir).

    With GNU time the figure is the program's own peak: time forks from a
    process of about 1 MiB. Without it, the kernel's figure for the child
    also counts the pages of this interpreter that the child had before it
    ran the program (Linux keeps the peak across exec), so it is only an
    upper bound.
    """
    run_dir = tempfile.mkdtemp(prefix=label + "-", dir=work_root)
    rss_path = run_dir + ".rss"
    command = [program]
    if use_time:
        command = [GNU_TIME, "-f", "%M", "-o", rss_path] + command
    with open(input_path, "rb") as stdin:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdin=stdin,
                                 stdout=subprocess.DEVNULL, cwd=run_dir)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s exited with status %d on %s"
                 % (program, child.returncode, input_path))
    if use_time:
        with open(rss_path) as rss:
            peak_kib = int(rss.read().split()[-1])
        os.remove(rss_path)
    else:
        peak_kib = usage.ru_maxrss  # KiB on Linux
    return elapsed, peak_kib * 1024, run_dir


def song_digest(run_dir):
    path = os.path.join(run_dir, "SONG1.DAT")
    digest = hashlib.sha256()
    with open(path, "rb") as song:
        for block in iter(lambda: song.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest(), os.path.getsize(path)


def stored_record(bits):
    """The stored form of a 'C' note with delay bits `bits`."""
    record = b"C" + struct.pack("<I", bits)
    return record.replace(b"\n", b"\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--songentry", required=True,
                        help="the songentry program")
    parser.add_argument("--port", required=True,
                        help="the iostream_port program")
    parser.add_argument("--notes", type=int, default=1000000,
                        help="notes in the throughput input (default 1000000)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="runs of each program (default 3)")
    parser.add_argument("--long-mib", type=int, default=100,
                        help="size of the one long delay in MiB (default 100)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed of the generated notes (default 1)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder and say where it is")
    args = parser.parse_args()
    if args.notes < 1 or args.rounds < 1 or args.long_mib < 1:
        parser.error("--notes, --rounds and --long-mib must be positive")
    songentry = os.path.abspath(args.songentry)
    port = os.path.abspath(args.port)

    use_time = have_gnu_time()
    if not use_time:
        print("note: no GNU time at %s; peak memory figures are upper bounds"
              " that include this interpreter's own pages" % GNU_TIME)
    work_root = tempfile.mkdtemp(prefix="songentry-bench-")
    try:
        failed = measure(args, songentry, port, work_root, use_time)
    finally:
        if args.keep:
            print("kept", work_root)
        else:
            shutil.rmtree(work_root, ignore_errors=True)
    return 1 if failed else 0


def measure(args, songentry, port, work_root, use_time):
    notes_path = os.path.join(work_root, "notes.txt")
    size = generate_notes(notes_path, args.notes, args.seed)
    print("input: %d notes, %.1f MiB" % (args.notes, size / MIB))

    times = {"songentry": [], "iostream_port": []}
    peaks = {"songentry": [], "iostream_port": []}
    reference = None
    failed = False
    for round_number in range(1, args.rounds + 1):
        for label, program in (("songentry", songentry),
                               ("iostream_port", port)):
            elapsed, peak, run_dir = run_once(program, notes_path, work_root,
                                              label, use_time)
            digest, song_size = song_digest(run_dir)
            shutil.rmtree(run_dir, ignore_errors=True)
            times[label].append(elapsed)
            peaks[label].append(peak)
            print("  round %d %-13s %8.3f s  max RSS %6.2f MiB  %d bytes"
                  % (round_number, label, elapsed, peak / MIB, song_size))
            if reference is None:
                reference = (digest, label)
            elif digest != reference[0]:
                print("  SONG1.DAT of %s differs from that of %s"
                      % (label, reference[1]))
                failed = True

    median_songentry = statistics.median(times["songentry"])
    median_port = statistics.median(times["iostream_port"])
    print()
    print("median time, songentry:     %.3f s" % median_songentry)
    print("median time, iostream_port: %.3f s" % median_port)
    print("ratio iostream_port / songentry: %.1fx" %
          (median_port / median_songentry))
    print("notes per second, songentry: %.0f" %
          (args.notes / median_songentry))
    print("song files identical: %s" % ("no" if failed else "yes"))
    print()
    print("peak memory (max RSS):")
    print("  songentry, %d notes:     %.2f MiB"
          % (args.notes, max(peaks["songentry"]) / MIB))
    print("  iostream_port, %d notes: %.2f MiB"
          % (args.notes, max(peaks["iostream_port"]) / MIB))
    os.remove(notes_path)

    for kind in ("zeros", "digits"):
        long_path = os.path.join(work_root, "long-%s.txt" % kind)
        expected = generate_long_number(long_path, args.long_mib * MIB, kind)
        elapsed, peak, run_dir = run_once(songentry, long_path, work_root,
                                          "long", use_time)
        with open(os.path.join(run_dir, "SONG1.DAT"), "rb") as song:
            stored = song.read()
        shutil.rmtree(run_dir, ignore_errors=True)
        os.remove(long_path)
        shape = "1.000...0001" if kind == "zeros" else "0.123456789..."
        print("  songentry, one %d MiB delay (%s): %.2f MiB  (%.2f s)"
              % (args.long_mib, shape, peak / MIB, elapsed))
        if stored != stored_record(expected):
            print("  SONG1.DAT holds %s, expected %s"
                  % (stored.hex(" "), stored_record(expected).hex(" ")))
            failed = True
    return failed


if __name__ == "__main__":
    sys.exit(main())
