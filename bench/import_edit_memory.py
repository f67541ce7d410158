#!/usr/bin/env python3
"""Peak memory and CPU of songimport and songedit on long tunes.

For each size (default 1,000,000 and 10,000,000 notes) writes a song file
as songentry stores it (songexport_bench.py's mix of letters and lengths),
its listing (songlist) and its MIDI file (songexport -t midi), then runs
each workload under GNU time (`/usr/bin/time -v`):

  import-text    songimport --replace of the listing
  import-new     songimport of the listing into a missing song file
  import-csv     songimport --replace --csv of songlist --csv's listing
  import-append  songimport --append of the listing to a missing file
  import-midi    songimport --replace of the MIDI file
  edit-true      songedit with EDITOR=true (no change)
  edit-sed       songedit with a sed script as the editor, which swaps the
                 letters A and Q on every run, so that every run replaces

and prints each one's peak resident memory (KiB, GNU time's figure) and
CPU time (user + system, the editor's included, from wait4(2)). With --baseline, the programs of a second
build run the same workloads, alternating with the first, --rounds times
each (default 7); the figures are the least CPU of the rounds, and the
ratio is this build's over the baseline's: below 1 is faster. Only
figures and ratios are printed; nothing is asserted.

Needs /usr/bin/time (Debian package `time`). The files (about 35 bytes a
note) go to a temporary folder, removed at the end. Python standard
library only.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import tempfile

from songexport_bench import song_bytes

# The sed program of edit-sed: A becomes Q and Q becomes A.
SWAP = "sed -i -e 's/^A /Q /;t' -e 's/^Q /A /'"


def timed(command, cwd, env=None):
    """Runs `command` under GNU time: (peak KiB, CPU seconds).

    The peak is GNU time's; the CPU time is that of the whole run as wait4(2)
    gives it (microseconds, where GNU time prints hundredths), GNU time's
    own share included, the same for every build.
    """
    process = subprocess.Popen(["/usr/bin/time", "-v"] + command, cwd=cwd,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=env)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("%s: status %d: %s" %
                         (" ".join(command), process.returncode, err))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                         err).group(1))
    return peak, usage.ru_utime + usage.ru_stime


def workloads(build, work):
    """Each workload as (name, function that runs it once)."""
    songimport = os.path.join(build, "songimport")
    songedit = os.path.join(build, "songedit")
    song = os.path.join(work, "SONG1.DAT")
    fresh = os.path.join(work, "NEW.DAT")

    def import_new(*options):
        if os.path.exists(fresh):
            os.unlink(fresh)
        return timed([songimport] + list(options) + ["-o", fresh, "tune.txt"],
                     work)

    def edit(editor):
        shutil.copyfile(os.path.join(work, "original.dat"), song)
        env = dict(os.environ, EDITOR=editor, VISUAL="")
        return timed([songedit, song], work, env)

    return [
        ("import-text",
         lambda: timed([songimport, "--replace", "-o", song, "tune.txt"],
                       work)),
        ("import-new", import_new),
        ("import-append", lambda: import_new("--append")),
        ("import-csv",
         lambda: timed([songimport, "--replace", "--csv", "-o", song,
                        "tune.csv"], work)),
        ("import-midi",
         lambda: timed([songimport, "--replace", "-o", song, "tune.mid"],
                       work)),
        ("edit-true", lambda: edit("true")),
        ("edit-sed", lambda: edit(SWAP)),
    ]


def prepare(build, notes, seed, work):
    block = song_bytes(min(notes, 1_000_000), random.Random(seed))
    with open(os.path.join(work, "original.dat"), "wb") as out:
        for _ in range(notes // 1_000_000 or 1):
            out.write(block)
    original = os.path.join(work, "original.dat")
    for name, command in (
            ("tune.txt", [os.path.join(build, "songlist"), original]),
            ("tune.csv", [os.path.join(build, "songlist"), "--csv", original]),
            ("tune.mid", [os.path.join(build, "songexport"), "-t", "midi",
                          original])):
        with open(os.path.join(work, name), "wb") as out:
            subprocess.run(command, stdout=out, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True,
                        help="the folder of the programs to measure")
    parser.add_argument("--baseline",
                        help="the folder of a baseline build's programs")
    parser.add_argument("--notes", type=int, nargs="+",
                        default=[1_000_000, 10_000_000])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--only", nargs="+", help="workloads to run")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("needs GNU time at /usr/bin/time")
    builds = [os.path.abspath(args.build)]
    if args.baseline:
        builds.append(os.path.abspath(args.baseline))
    rounds = args.rounds if args.baseline else 1

    for notes in args.notes:
        with tempfile.TemporaryDirectory() as work:
            prepare(builds[0], notes, args.seed, work)
            runs = [dict(workloads(build, work)) for build in builds]
            names = [name for name, _ in workloads(builds[0], work)
                     if not args.only or name in args.only]
            for name in names:
                best = [None] * len(builds)
                for _ in range(rounds):
                    for i, run in enumerate(runs):
                        peak, cpu = run[name]()
                        if best[i] is None or cpu < best[i][1]:
                            best[i] = (max(peak, best[i][0]) if best[i]
                                       else peak, cpu)
                        elif peak > best[i][0]:
                            best[i] = (peak, best[i][1])
                line = "%9d notes %-12s %8d KiB  %7.3f s CPU" % (
                    notes, name, best[0][0], best[0][1])
                if len(builds) == 2:
                    line += "   baseline %8d KiB  %7.3f s   CPU ratio %.3f" % (
                        best[1][0], best[1][1], best[0][1] / best[1][1])
                print(line, flush=True)


if __name__ == "__main__":
    main()
