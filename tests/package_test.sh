#!/usr/bin/env bash
# Builds the Debian package as `make deb` does, holds it to lintian (no
# error, no warning), and runs the programs unpacked from it: each
# --version, and a short tune through songentry, songlist and songexport.
# The package must hold everything `cmake --install` installs (man pages
# compressed), the documentation, and Depends computed from the binaries.
# Arguments: the cmake program, the source directory, the build directory
# (whose install rules the package is held to), a folder for the package,
# the jobs.
set -euo pipefail
cmake=$1 source_dir=$2 build=$3 out=$4 jobs=$5

missing=()
for tool in dpkg-buildpackage dh lintian dpkg-deb; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ -n ${SONGENTRY_CI-} ]]; then
    echo "package test: missing ${missing[*]}" >&2
    exit 1
  fi
  echo "package test: skipped: ${missing[*]} not installed" \
    "(tools/install-deps.sh --ci installs them)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "package test: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/tools/build-deb.sh" "$out" "$jobs")
echo "built $deb"

# The tags are on standard output (standard error has lintian's own
# complaints, such as running as root); with --fail-on none, a status
# other than 0 is lintian's own failure. The package needs no override;
# one would go in debian/songentry.lintian-overrides, with its reason.
if ! lintian --fail-on none "$deb" >"$work/lintian" 2>"$work/lintian.err"; then
  cat "$work/lintian.err" >&2
  fail "lintian could not check the package"
fi
echo "lintian:"
if [[ -s $work/lintian ]]; then sed 's/^/  /' "$work/lintian"; else echo "  (no tags)"; fi
if grep -qE '^[EW]: ' "$work/lintian"; then
  fail "lintian reports errors or warnings"
fi

# The version is the changelog's, the project's and every program's.
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsndfile1; do
  [[ $depends == *"$library "* || $depends == *"$library," ||
    $depends == *"$library" ]] || fail "Depends lacks $library: '$depends'"
done

root=$work/root
dpkg-deb -x "$deb" "$root"

# Everything the install rules install, under /usr as the package has it.
"$cmake" --install "$build" --prefix "$work/installed/usr" >/dev/null
while IFS= read -r file; do
  packaged=$file
  [[ $file == usr/share/man/* ]] && packaged=$file.gz
  if [[ ! -e $root/$packaged ]]; then
    fail "the package lacks /$packaged"
  elif [[ $packaged == *.gz ]]; then
    gzip -dc "$root/$packaged" | cmp -s - "$work/installed/$file" ||
      fail "/$packaged is not $file compressed"
  else
    cmp -s "$root/$packaged" "$work/installed/$file" ||
      [[ $file == usr/bin/* ]] || fail "/$packaged differs from $file"
  fi
done < <(cd "$work/installed" && find . -type f -printf '%P\n' | sort)
for doc in README.md.gz copyright changelog.gz; do
  [[ -s $root/usr/share/doc/songentry/$doc ]] ||
    fail "/usr/share/doc/songentry/$doc is missing"
done

# Each program runs from the unpacked package.
programs=$(cd "$root/usr/bin" && ls)
for program in $programs; do
  got=$("$root/usr/bin/$program" --version </dev/null) ||
    fail "$program --version failed"
  [[ $got == "$program $version" ]] ||
    fail "the packaged $program --version printed '$got'"
done
tune=$work/tune
mkdir "$tune"
(cd "$tune" && printf 'C 0.5 y A 8.625 y x 1 n' |
  "$root/usr/bin/songentry" >/dev/null) || fail "songentry failed"
listing=$(cd "$tune" && "$root/usr/bin/songlist") || fail "songlist failed"
[[ $listing == $'C 0.5\nA 8.625\nx 1' ]] ||
  fail "songlist printed '$listing'"
(cd "$tune" && "$root/usr/bin/songexport" -o tune.mid 2>/dev/null &&
  "$root/usr/bin/songexport" -o tune.wav 2>/dev/null) ||
  fail "songexport could not export the tune"
[[ $(head -c 4 "$tune/tune.mid" 2>/dev/null) == MThd ]] ||
  fail "songexport's tune.mid is not a MIDI file"
[[ $(head -c 4 "$tune/tune.wav" 2>/dev/null) == RIFF ]] ||
  fail "songexport's tune.wav is not a WAV file"

[[ $failures -eq 0 ]] || exit 1
echo "the package's programs ran: ${programs//$'\n'/ }"
echo "contents of $(basename "$deb"):"
dpkg-deb -c "$deb" | awk '{print "  " $6}'
