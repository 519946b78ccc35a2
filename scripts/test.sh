#!/usr/bin/env bash
# Sets everything up, builds the default preset and runs every test: each test on its own
# through CTest, then each test program whole with its tests in a shuffled order, so that
# no test relies on another having run before it.  Exits non-zero on any failure.  With an
# argument, uses that preset instead.  KIVARO_SHUFFLE_SEED picks the order (printed).
# The long worlds of the determinism, life and checkpoint tests build their own worlds and
# already ran above; the shuffled runs leave them out.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
# The x11 test measures the program's own pace on a real X server; under a sanitizer the
# pace means nothing, so it runs with the plain build only.  The Slurm test has a command
# of its own in CI.
excluded='long|slurm'
[ "$preset" = default ] || excluded='long|slurm|x11'
ctest --preset "$preset" -j"$(nproc)" --label-exclude "$excluded"

shuffle_seed="${KIVARO_SHUFFLE_SEED:-20261222}"
echo "Shuffled runs with --gtest_random_seed=${shuffle_seed}"
lsan_supp="$(pwd)/scripts/lsan.supp"
pids=()
for program in build/"$preset"/tests/tests_*; do
  [ -x "$program" ] || continue
  LSAN_OPTIONS="suppressions=${lsan_supp}:print_suppressions=0" \
    "$program" --gtest_shuffle --gtest_random_seed="$shuffle_seed" --gtest_brief=1 \
    --gtest_filter=-'*Long.*:Pinned/*:Counts/*:DeterminismWorlds.*:Life.*:ThreeSeeds/*' >"$program.shuffled.log" 2>&1 &
  pids+=("$!:$program")
done
failed=0
for entry in "${pids[@]}"; do
  pid="${entry%%:*}"
  program="${entry#*:}"
  if wait "$pid"; then
    echo "shuffled: $(basename "$program") passed"
  else
    echo "shuffled: $(basename "$program") FAILED"
    cat "$program.shuffled.log"
    failed=1
  fi
done
exit "$failed"
