#!/bin/sh
# Draws doc/piano-roll.png, the piano roll in the README, with the build's
# own programs: the notes of Amazing Grace (the tune New Britain, in 3/4
# with a pickup of one beat) go through songimport into a song file and
# through songexport into SVG, which rsvg-convert draws at its own size.
#
#   doc/piano-roll.sh [BUILD_DIR]     (default: build)
set -eu
build=${1:-build}
doc=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One note a line, as songlist prints them: the letter and its length in
# beats; D to B are octave 4, d octave 5.
cat >"$work/grace.txt" <<'NOTES'
D 1
G 2
B 0.5
G 0.5
B 2
A 1
G 2
E 1
D 2
D 1
G 2
B 0.5
G 0.5
B 2
A 1
d 3
d 2
B 1
d 1.5
B 0.5
G 1
B 2
A 1
G 2
E 1
D 2
D 1
G 2
B 0.5
G 0.5
B 2
A 1
G 3
NOTES
"$build/songimport" -o "$work/SONG1.DAT" "$work/grace.txt"
"$build/songexport" --meter 3/4 --pickup 1 --key G --title "Amazing Grace" \
  -o "$work/roll.svg" "$work/SONG1.DAT"
rsvg-convert -o "$doc/piano-roll.png" "$work/roll.svg"
