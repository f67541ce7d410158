#!/usr/bin/env bash
# Builds the binary package from a copy of the source tree, so that
# dpkg-buildpackage, which writes beside the tree it builds, writes only
# under OUT_DIR; the package ends up as OUT_DIR/songentry_VERSION_ARCH.deb,
# whose path is printed.
# Usage: tools/build-deb.sh OUT_DIR [JOBS]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$1
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
stage=$out/deb-stage
tree=$stage/songentry-$version
rm -rf "$stage"
mkdir -p "$tree"

# The files of the tree as they are now (edits not yet committed
# included), without build folders; a tree outside git is copied whole.
if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1 &&
  [[ $(git -C "$source_dir" rev-parse --show-toplevel) == "$source_dir" ]]; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
    tar -xf - -C "$tree"
else
  tar -C "$source_dir" --exclude='./build' --exclude='./build-*' \
    --exclude='./.git' -cf - . | tar -xf - -C "$tree"
fi

log=$stage/build.log
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS-}" \
  dpkg-buildpackage -b --no-sign >"$log" 2>&1); then
  tail -n 40 "$log" >&2
  echo "build-deb: dpkg-buildpackage failed; its log is $log" >&2
  exit 1
fi
package=songentry_${version}_${arch}.deb
mv "$stage/$package" "$out/$package"
echo "$out/$package"
