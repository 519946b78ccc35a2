#!/usr/bin/env bash
# Sets everything up, builds the default preset and runs every benchmark program under
# build/default/bench/, one after another so that none takes processor time from another.
# Each program's console output goes to the terminal and to build/bench/<name>.txt, and
# Google Benchmark's JSON to build/bench/<name>.json.  With an argument, only the
# benchmarks whose names match that regular expression run (--benchmark_filter); a
# program with none that matches writes no files.  Exits non-zero when a program fails.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-}"

scripts/setup.sh
cmake --preset default
cmake --build --preset default

out=build/bench
mkdir -p "$out"
failed=0
found=0
for program in build/default/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  found=1
  name="$(basename "$program")"
  args=(--benchmark_out="$out/$name.json" --benchmark_out_format=json)
  if [ -n "$filter" ]; then
    if ! "$program" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null | grep -q .; then
      continue
    fi
    args+=(--benchmark_filter="$filter")
  fi
  echo "== $name"
  if ! "$program" "${args[@]}" 2>&1 | tee "$out/$name.txt"; then
    echo "$name FAILED"
    failed=1
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs under build/default/bench" >&2
  exit 1
fi
exit "$failed"
