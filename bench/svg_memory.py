#!/usr/bin/env python3
"""Peak memory of songexport writing a piano roll (SVG) of a long tune.

Writes a song file of N notes (default 10,000,000) as songentry stores
them, with the same mix of letters and lengths as songexport_bench.py,
then runs `songexport -o tune.svg` (and, with --stdout, `songexport -t svg`
to standard output, /dev/null) under GNU time (`/usr/bin/time -v`) and
prints its peak resident memory, its wall time and the picture's size. The
roll is written note by note while the song file is read again, so the
peak should not grow with N: compare a run with --notes 100000.

Needs /usr/bin/time (Debian package `time`); the song file and the picture
(about 150 bytes a note) are written to a temporary folder, removed at the
end. Only figures are printed. Python standard library only.
"""

import argparse
import os
import random
import re
import subprocess
import tempfile

from songexport_bench import song_bytes


def measure(command, cwd):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=False)
    if result.returncode != 0:
        raise SystemExit("%s: status %d: %s" %
                         (" ".join(command), result.returncode, result.stderr))
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                     result.stderr)
    wall = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", result.stderr)
    return int(peak.group(1)), wall.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--songexport", required=True)
    parser.add_argument("--notes", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stdout", action="store_true",
                        help="also measure the roll written to standard output")
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("needs GNU time at /usr/bin/time")
    songexport = os.path.abspath(args.songexport)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "SONG1.DAT"), "wb") as song:
            song.write(song_bytes(args.notes, random.Random(args.seed)))
        peak, wall = measure([songexport, "-o", "tune.svg"], work)
        size = os.path.getsize(os.path.join(work, "tune.svg"))
        print("%d notes: -o tune.svg  %d KiB peak  %s  %d bytes" %
              (args.notes, peak, wall, size))
        if args.stdout:
            os.unlink(os.path.join(work, "tune.svg"))
            peak, wall = measure([songexport, "-t", "svg"], work)
            print("%d notes: -t svg >/dev/null  %d KiB peak  %s" %
                  (args.notes, peak, wall))


if __name__ == "__main__":
    main()
