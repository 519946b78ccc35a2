#!/usr/bin/env bash
# Makes the Debian package from the build folder given (default build/default), unpacks it
# into a temporary root and checks it: the files it must hold, both manual pages without a
# warning, the desktop entry, the console's version and a short run with an example
# script from the unpacked root, and lintian where it is installed (its findings are
# printed; an error fails the check).  With KIVARO_PACKAGE_INSTALL=1 it also installs the
# package with dpkg, runs it from the system and removes it again: only where changing
# the machine's packages is wanted.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
version="$(sed -n 's/^project(kivaro VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package check: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/kivaro_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") made: $(ls "$work/out")"
echo "made $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb --field "$deb" Package Version Architecture Depends
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libqt6widgets6 libedit2 libsqlite3; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/kivaro usr/bin/kivaro-console \
  usr/share/man/man1/kivaro.1.gz usr/share/man/man1/kivaro-console.1.gz \
  usr/share/applications/kivaro.desktop usr/share/icons/hicolor/scalable/apps/kivaro.svg \
  usr/share/doc/kivaro/copyright usr/share/doc/kivaro/examples/wander.txt; do
  [ -e "$root/$file" ] || fail "missing from the package: $file"
done
if file "$root/usr/bin/kivaro-console" | grep -q "not stripped"; then
  fail "kivaro-console is not stripped"
fi

for page in kivaro kivaro-console; do
  warnings="$(man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kivaro.desktop" ||
    fail "the desktop entry does not validate"
fi

console="$root/usr/bin/kivaro-console"
[ "$("$console" --version)" = "kivaro-console $version" ] || fail "wrong version: $("$console" --version)"
output="$("$console" --seed 42 --workers 2 \
  -c "script $root/usr/share/doc/kivaro/examples/wander.txt" -c 'run 10 minutes' -c sim)" ||
  fail "a short run from the unpacked package failed"
grep -q "^Population: " <<<"$output" || fail "no population after the run: $output"
echo "ran 10 minutes from the unpacked package"
"$root/usr/bin/kivaro" --help | grep -q "^Usage: kivaro " || fail "the windowed program does not start"

if command -v lintian >/dev/null; then
  findings="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
  echo "lintian says:"
  echo "${findings:-  nothing}"
  if grep -q "^E: " <<<"$findings"; then
    fail "lintian found errors"
  fi
else
  echo "lintian is not installed: not checked"
fi

if [ "${KIVARO_PACKAGE_INSTALL:-0}" = 1 ]; then
  dpkg -i "$deb"
  [ "$(/usr/bin/kivaro-console --version)" = "kivaro-console $version" ] ||
    fail "the installed console does not run"
  dpkg -r kivaro
  [ ! -e /usr/bin/kivaro-console ] || fail "dpkg -r left /usr/bin/kivaro-console"
  [ ! -e /usr/share/doc/kivaro ] || fail "dpkg -r left /usr/share/doc/kivaro"
  echo "installed, ran and removed with dpkg"
fi
echo "package check passed"
