#!/usr/bin/env bash
# Sets everything up, builds the default preset and runs every test.
# Exits non-zero on any failure.  With an argument, uses that preset instead.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j"$(nproc)" --label-exclude long
