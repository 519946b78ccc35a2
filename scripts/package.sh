#!/usr/bin/env bash
# Builds the Debian package of both programs, kivaro_VERSION_amd64.deb, from the optimised
# build, into the folder given (the current folder by default), and prints its path.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)"
cd "$top"
scripts/setup.sh
cmake --preset default
cmake --build --preset default
(cd build/default && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/kivaro_*_amd64.deb
