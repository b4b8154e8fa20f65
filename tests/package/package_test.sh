#!/usr/bin/env bash
# The Debian package as a user gets it: a Release build of its own (never the
# sanitizer build of the tests), cpack -G DEB, then lintian (no error, no
# warning), appstreamcli over the installed metainfo and the whole tree, and
# the files a package must hold.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
# BUILD_DIR is kept between runs, so a second run rebuilds only what changed.
set -euo pipefail
src=${1:?usage: package_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: package_test.sh SOURCE_DIR BUILD_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAMBLIN_SANITIZE=OFF -DTAMBLIN_TESTS=OFF "${launcher[@]}" >"$build/test-configure.log" 2>&1 ||
  { cat "$build/test-configure.log"; fail "configure"; }
cmake --build "$build" -j2 --target tamblin tamblin_package_files >"$build/test-build.log" 2>&1 ||
  { tail -50 "$build/test-build.log"; fail "build"; }
rm -f "$build"/tamblin_*.deb
(cd "$build" && cpack -G DEB >"$build/test-cpack.log" 2>&1) || { cat "$build/test-cpack.log"; fail "cpack"; }
debs=("$build"/tamblin_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"

# lintian: everything it says is shown; an error or a warning fails.
lintian --display-info --fail-on error,warning "$deb" 2>&1 | tee "$build/test-lintian.log" ||
  fail "lintian reports errors or warnings"
! grep -E '^[EW]: ' "$build/test-lintian.log" || fail "lintian reports errors or warnings"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
control=$(dpkg-deb -f "$deb")

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no metainfo in /usr/share/metainfo"
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate"
# The tree as a whole: the metainfo's launchable finds the desktop entry and its icon.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

echo "$control" | grep -Eq '^Depends:.*\blibsndfile1\b' || fail "Depends lacks libsndfile1: $control"

gzip -t "$root/usr/share/man/man1/tamblin.1.gz" || fail "manual page missing or not gzipped"
[ ! -e "$root/usr/share/man/man1/tamblin.1" ] || fail "an uncompressed manual page is installed"

for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/tamblin.png
  file "$png" | grep -q "PNG image data, $size x $size," || fail "icon $png: $(file "$png")"
done

head -1 "$root/usr/share/doc/tamblin/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file is not in the machine-readable format"

grep -q '^License: GPL-3+$' "$root/usr/share/doc/tamblin/copyright" || fail "the copyright file does not name GPL-3+"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "${metainfo[0]}" || fail "metainfo licence is not GPL-3.0-or-later"
unit=$root/usr/lib/systemd/user/tamblin-headless.service
[ -f "$unit" ] || fail "the headless user unit is not in the package"
grep -qx 'ExecStart=/usr/bin/tamblin --headless.*' "$unit" || fail "the user unit does not start /usr/bin/tamblin: $(grep ExecStart "$unit")"

# Built from a Release configuration, not from a sanitizer build.
if nm -D "$root/usr/bin/tamblin" | grep -q '__asan_'; then fail "the packaged program is a sanitizer build"; fi
echo "package checks passed"
