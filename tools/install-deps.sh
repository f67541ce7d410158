#!/bin/sh
# Installs the Debian packages the build and the tests need, where missing.
# Usage: tools/install-deps.sh [--ci | --deb]
set -eu

packages="cmake ninja-build make g++ libgtest-dev libgmock-dev util-linux groff-base"
# songexport: libsndfile writes its WAV and FLAC files; the tests read its
# output back with independent readers (mido, abcm2ps, abc2abc and abc2midi,
# rsvg-convert, sox).
packages="$packages pkgconf libsndfile1-dev python3-mido abcm2ps abcmidi librsvg2-bin sox"
# mpg123 decodes its MP3 files, apart from libsndfile, which wrote them.
packages="$packages mpg123"
# songplay: ALSA for its sound (its file and null plugins stand in for a
# sound card in the tests); aubio's onset detector measures the voice.
packages="$packages libasound2-dev aubio-tools"
# songimport: the tests build MIDI files from text with csvmidi and read
# them back with midicsv. songimport's and songedit's peak memory is
# measured with GNU time.
packages="$packages midicsv time"
# The bash completion: bash-completion says where its files go, and its
# functions are what the completion test calls.
packages="$packages bash-completion"
# songview: cpp-httplib serves its page; its tests drive a browser over the
# DevTools protocol with python3-websocket (the browser, chromium, is
# CI's: below).
packages="$packages libcpp-httplib-dev python3-websocket"
# make deb (--deb): dpkg-buildpackage and debhelper, and build-essential,
# which every package's build depends on.
deb_packages="build-essential dpkg-dev debhelper"
# For .ci/run only: the clang build, the fuzzers and the static analysers,
# the package's build and lintian for the package test, and the notation
# programs the score tests import songexport's files into (MuseScore 3,
# LilyPond's musicxml2ly), too large to install for every build: without
# them those tests say so and skip. libclang-rt-dev is the runtime
# (libFuzzer, the sanitizers) of whichever clang is Debian's default.
ci_packages="clang libclang-rt-dev clang-format clang-tidy cppcheck"
ci_packages="$ci_packages $deb_packages lintian musescore3 lilypond"
# songplay on a desktop's sound server: a PulseAudio of the test's own with
# a null sink, reached through ALSA's pulse plugin, as a desktop's default
# device is.
ci_packages="$ci_packages pulseaudio libasound2-plugins"
# songview's page in a real browser: headless Chromium.
ci_packages="$ci_packages chromium"
case "${1:-}" in
  --ci) packages="$packages $ci_packages" ;;
  --deb) packages="$packages $deb_packages" ;;
esac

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
