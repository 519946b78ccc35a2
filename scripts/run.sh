#!/usr/bin/env bash
# Sets everything up, builds the default preset and starts the windowed program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default --target kivaro
exec build/default/shell/kivaro "$@"
