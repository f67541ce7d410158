#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user or a package would,
# and checks that the programs, their manual pages and their bash
# completion arrive, under the prefix, and work.
# Arguments: the cmake program, the build directory, the source directory.
set -euo pipefail
cmake=$1 build=$2 source=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in songentry songlist songexport songimport songedit songplay \
  songview; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is missing"
  page=$prefix/share/man/man1/$program.1
  [[ -f $page ]] || fail "share/man/man1/$program.1 is missing"
  cmp -s "$page" "$source/man/$program.1" ||
    fail "$program.1 differs from the source"
  completion=$(find "$prefix" -path "*/bash-completion/completions/$program")
  [[ $completion == "$prefix/share/bash-completion/completions/$program" ]] ||
    fail "the completion of $program is at '$completion'"
  cmp -s "$completion" "$source/completion/$program" ||
    fail "the completion of $program differs from the source"
  version=$("$prefix/bin/$program" --version </dev/null)
  [[ $version == "$program 1.0.0" ]] ||
    fail "installed $program --version printed '$version'"
done

# The installed programs work together from the installed place.
work=$prefix/work
mkdir "$work"
(cd "$work" && printf 'C 0.5 y A 8.625 n' | "$prefix/bin/songentry" >/dev/null)
listing=$(cd "$work" && "$prefix/bin/songlist")
[[ $listing == $'C 0.5\nA 8.625' ]] || fail "songlist printed '$listing'"
(cd "$work" && "$prefix/bin/songexport" -o tune.mid) ||
  fail "songexport could not export the song"
[[ -s $work/tune.mid ]] || fail "songexport wrote no tune.mid"
(cd "$work" && "$prefix/bin/songlist" | "$prefix/bin/songimport" -o copy.dat) ||
  fail "songimport could not import songlist's listing"
cmp -s "$work/SONG1.DAT" "$work/copy.dat" ||
  fail "songimport's copy differs from the song file"
(cd "$work" && EDITOR='sed -i 1d' VISUAL='' "$prefix/bin/songedit" copy.dat) ||
  fail "songedit could not edit the copy"
listing=$(cd "$work" && "$prefix/bin/songlist" copy.dat)
[[ $listing == 'A 8.625' ]] || fail "songedit left '$listing'"
(cd "$work" && "$prefix/bin/songplay" --device "file:'heard.wav',wav") ||
  fail "songplay could not play the song into ALSA's file plugin"
cmp -s <(tail -c +45 "$work/heard.wav") \
  <(cd "$work" && "$prefix/bin/songexport" -o tune.wav && tail -c +45 tune.wav) ||
  fail "songplay played other samples than songexport wrote"
echo "installed and ran the seven programs from $prefix"
