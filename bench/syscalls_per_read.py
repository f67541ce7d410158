#!/usr/bin/env python3
"""Counts songentry's system calls for each read of input that brings one note.

Feeds `C 0.5 y` notes through a pipe, one note per write, each written only
once the program has taken the one before and waits again (hard_bench.py's
note_read), under `strace -f -c`, standard output to /dev/null. It runs N
and 2N notes and prints the calls of the N notes between, by name and in
all, per note: what one read of one note costs, without the start and the
end of the run. strace must be installed; each build given is counted in
turn (--songentry, repeatable, NAME=PATH).

Only counts are printed. Python standard library only.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hard_bench  # noqa: E402  (beside this file)


def counts(program, notes, work_root):
    """{syscall: calls} of one paced run of `notes` notes under strace."""
    path = os.path.join(work_root, "notes.txt")
    hard_bench.generate(path, "note_read", notes, 1)
    pieces = hard_bench.pieces_of(path, "note")
    summary = os.path.join(work_root, "strace.txt")
    wrapper = os.path.join(work_root, "traced")
    with open(wrapper, "w") as out:
        out.write("#!/bin/sh\nexec strace -f -c -o '%s' '%s'\n"
                  % (summary, program))
    os.chmod(wrapper, 0o755)
    _, _, run_dir = hard_bench.run_program(wrapper, path, work_root, "se",
                                           pieces)
    shutil.rmtree(run_dir, ignore_errors=True)
    calls = {}
    with open(summary) as lines:
        for line in lines:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(fields) >= 5 and fields[3].isdigit() and \
                    not fields[-1].startswith("total"):
                calls[fields[-1]] = int(fields[3])
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--songentry", action="append", required=True,
                        help="NAME=PATH of a build to count")
    parser.add_argument("--notes", type=int, default=1000)
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is not installed")
    work_root = tempfile.mkdtemp(prefix="songentry-syscalls-")
    try:
        for named in args.songentry:
            name, _, program = named.partition("=")
            program = os.path.abspath(program or name)
            few = counts(program, args.notes, work_root)
            more = counts(program, 2 * args.notes, work_root)
            per_note = {call: (more.get(call, 0) - few.get(call, 0))
                        / args.notes for call in set(few) | set(more)}
            shown = sorted((c for c in per_note.items() if c[1] >= 0.01),
                           key=lambda c: -c[1])
            print("%s: %.2f system calls a note (%s)" % (
                name, sum(per_note.values()),
                ", ".join("%s %.2f" % c for c in shown)), flush=True)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
