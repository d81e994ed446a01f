#!/usr/bin/env bash
# CPack's .deb from the already built tree: it holds the installed files under /usr, depends on
# runtime libraries only and passes lintian.
set -euo pipefail
build=$1
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log") || {
  cat "$out/cpack.log"
  exit 1
}
deb=$(find "$out" -maxdepth 1 -name 'korvel_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no korvel_*.deb"; cat "$out/cpack.log"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/korvel ./usr/bin/korvel-convert \
  ./usr/share/applications/org.korvel.Korvel.desktop \
  ./usr/share/metainfo/org.korvel.Korvel.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.korvel.Korvel.svg \
  ./usr/share/icons/hicolor/48x48/apps/org.korvel.Korvel.png \
  ./usr/share/man/man1/korvel-convert.1.gz; do
  grep -qx -- "$path" <<< "$contents" || fail "$(basename "$deb") lacks $path"
done
# Nothing of the build or the tests is shipped.
if grep -E 'include/|\.a$|test|bench|fuzz' <<< "$contents"; then
  fail "the package ships build or test files"
fi

[ "$(dpkg-deb -f "$deb" Package)" = korvel ] || fail "Package is not korvel"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6dbus6 libasound2 libmpg123-0 libc6; do
  tr ',' '\n' <<< "$depends" | grep -q "^ *$lib\b" || fail "Depends lacks $lib"
done
if tr ',' '\n' <<< "$depends" | grep -E -e '-dev\b|gtest|benchmark|cmake|qt6-base'; then
  fail "Depends names build-time packages"
fi

# The changelog's latest entry is this package's version.
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/korvel/changelog.Debian.gz |
  gzip -dc | dpkg-parsechangelog -l - -S Version) || changelog=""
[ "$changelog" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "changelog.Debian.gz is at version '$changelog', the package at $(dpkg-deb -f "$deb" Version)"

# The copyright file is made from LICENSE at the top of the tree (cmake/Package.cmake). The
# project has not chosen its licence yet: until LICENSE is there, its absence is said and the
# one lintian finding it causes is left out; with LICENSE both are checked.
lintian_waiting=()
if [ -f "$root/LICENSE" ]; then
  grep -qx ./usr/share/doc/korvel/copyright <<< "$contents" ||
    fail "no copyright file although LICENSE is there"
else
  echo "note: no LICENSE in the tree, so the package has no copyright file yet"
  lintian_waiting=(--suppress-tags no-copyright-file)
fi
# Debian's own checks: any error or warning fails (infos are shown). Its temporaries stay here.
TMPDIR=$out lintian --fail-on error,warning --display-info "${lintian_waiting[@]}" "$deb" 2>&1 ||
  fail "lintian $(basename "$deb")"

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb") complete"
