#!/usr/bin/env python3
"""songimport of a long MIDI file against midicsv reading the same file.

Writes a Standard MIDI File of N notes (format 1, three tracks: a
conductor track with a tempo and signatures, the melody, and chords under
it, 480 ticks a beat, seeded), then runs `songimport -o OUT FILE` and
`midicsv FILE` alternately, R times each, and prints the least CPU time
(user + system, from os.wait4) of each, the ratio midicsv / songimport
(above 1: songimport is faster) and songimport's peak resident memory.
Figures are same-run ratios only; nothing here is a test.

    python3 bench/songimport_midi_bench.py --songimport build/songimport \\
        --notes 1000000 --rounds 7
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def chunk(kind, data):
    return kind + len(data).to_bytes(4, "big") + data


def write_file(path, notes, seed):
    rng = random.Random(seed)
    conductor = (b"\x00\xff\x03\x05Bench" + b"\x00\xff\x58\x04\x06\x03\x24\x08"
                 + b"\x00\xff\x59\x02\x01\x00" + b"\x00\xff\x51\x03\x07\xa1\x20"
                 + b"\x00\xff\x2f\x00")
    melody = bytearray(b"\x00\xc0\x49")
    chords = bytearray(b"\x00\xc1\x00")
    scale = [67, 69, 71, 72, 74, 76, 78, 79, 73]
    for i in range(notes):
        length = rng.choice([240, 480, 720, 160])
        pitch = rng.choice(scale)
        melody += b"\x00" + bytes([0x90, pitch, 0x50])
        melody += varlen(length) + bytes([0x80, pitch, 0x40])
        if i % 4 == 0:
            chords += b"\x00" + bytes([0x91, 55, 0x40, 0, 0x91, 59, 0x40])
            chords += varlen(length) + bytes([0x81, 55, 0x40, 0, 0x81, 59, 0x40])
        else:
            chords += varlen(length) + b"\xff\x01\x00"
    melody += b"\x00\xff\x2f\x00"
    chords += b"\x00\xff\x2f\x00"
    header = chunk(b"MThd", (1).to_bytes(2, "big") + (3).to_bytes(2, "big")
                   + (480).to_bytes(2, "big"))
    with open(path, "wb") as out:
        out.write(header + chunk(b"MTrk", conductor) + chunk(b"MTrk", bytes(melody))
                  + chunk(b"MTrk", bytes(chords)))


def run(argv, cwd):
    """The CPU time of a run, from wait4; its peak memory from GNU time
    (a forked child's own maximum counts the pages of this interpreter
    before the exec), or 0 without it."""
    timed = os.path.exists("/usr/bin/time")
    report = os.path.join(cwd, "time.txt")
    if timed:
        argv = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(argv, cwd=cwd, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % argv[0])
    peak = 0
    if timed:
        with open(report) as text:
            peak = int(text.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--songimport", required=True)
    parser.add_argument("--midicsv", default=shutil.which("midicsv"))
    parser.add_argument("--notes", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not args.midicsv:
        sys.exit("midicsv is not installed (Debian package midicsv)")
    songimport = os.path.abspath(args.songimport)
    folder = tempfile.mkdtemp()
    try:
        midi = os.path.join(folder, "bench.mid")
        write_file(midi, args.notes, args.seed)
        ours, theirs, peak = [], [], 0
        for _ in range(args.rounds):
            song = os.path.join(folder, "OUT.DAT")
            for name in (song, song + ".tune"):
                if os.path.exists(name):
                    os.remove(name)
            cpu, rss = run([songimport, "-o", song, midi], folder)
            ours.append(cpu)
            peak = max(peak, rss)
            theirs.append(run([args.midicsv, midi], folder)[0])
        print("file: %d notes, %d bytes" % (args.notes, os.path.getsize(midi)))
        print("songimport: least CPU %.3f s of %d runs, peak memory %d KiB"
              % (min(ours), args.rounds, peak))
        print("midicsv:    least CPU %.3f s of %d runs" % (min(theirs), args.rounds))
        print("ratio midicsv / songimport: %.2f" % (min(theirs) / min(ours)))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
