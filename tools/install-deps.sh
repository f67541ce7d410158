#!/bin/sh
# Installs the Debian packages the build and the tests need, where missing.
set -eu

packages="cmake ninja-build make g++ libgtest-dev libgmock-dev util-linux groff-base"
# songexport: libsndfile writes its WAV and FLAC files; the tests read its
# output back with independent readers (mido, abcm2ps, abc2midi, rsvg-convert,
# sox).
packages="$packages pkgconf libsndfile1-dev python3-mido abcm2ps abcmidi librsvg2-bin sox"
# songplay: ALSA for its sound (its file and null plugins stand in for a
# sound card in the tests); aubio's onset detector measures the voice.
packages="$packages libasound2-dev aubio-tools"
# For .ci/run only: the clang build, the fuzzers and the static analysers.
ci_packages="clang libclang-rt-14-dev clang-format clang-tidy cppcheck"
[ "${1:-}" = "--ci" ] && packages="$packages $ci_packages"

if ! command -v dpkg-query >/dev/null 2>&1; then
  exit 0  # not Debian: the tools are the user's affair
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing" >&2
  echo "install-deps: run: sudo apt-get install$missing" >&2
  exit 1
fi
echo "install-deps: installing$missing" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
