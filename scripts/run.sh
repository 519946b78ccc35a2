#!/usr/bin/env bash
# Sets everything up, builds both programs of the default preset and starts the windowed one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default --target kivaro kivaro-console
exec build/default/shell/kivaro "$@"
