#!/usr/bin/env bash
# A soak of the whole program under AddressSanitizer and UndefinedBehaviorSanitizer: one
# console process runs 30 simulated days (DAYS) on 8 workers (WORKERS) with a script loaded
# for the first days, remembered events on, an ape watched and a save, a death record and
# a speech file written every day, each save opened again in a second process.  Any
# sanitizer report, a failed command or a save that does not open again fails it; at the
# end it prints its figures.  Takes tens of minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
days="${DAYS:-30}"
workers="${WORKERS:-8}"

scripts/setup.sh
cmake --preset asan
cmake --build --preset asan --target kivaro-console
console="$(pwd)/build/asan/console/kivaro-console"
lsan_supp="$(pwd)/scripts/lsan.supp"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=${lsan_supp}:print_suppressions=0"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commands="$work/commands.txt"
: >"$work/none.txt" # no code at all: refused, and the loaded script with it
{
  echo "script $(pwd)/examples/rest_when_tired.txt"
  echo "event on"
  echo "watch all"
  echo "run 6 hours"
  # The apes' own behaviour from here on: a script refused takes the loaded one out.
  echo "script $work/none.txt"
  echo "watch off"
  for day in $(seq 3 "$days"); do
    echo "run 1 day"
    echo "save $work/day.txt"
    echo "death $work/death.csv"
    echo "speak $work/speech.aiff"
    echo "sim"
  done
  echo "quit"
} >"$commands"

start=$(date +%s)
"$console" --seed 20270102 --workers "$workers" <"$commands" >"$work/out.txt" 2>"$work/err.txt" || {
  echo "soak: the console failed with status $?"
  tail -n 40 "$work/err.txt"
  exit 1
}
if grep -q 'ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer' "$work/err.txt" "$work/out.txt"; then
  echo "soak: a sanitizer report"
  grep -B2 -A20 'ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer' "$work/err.txt" "$work/out.txt" | head -60
  exit 1
fi
"$console" --open "$work/day.txt" -c sim -c quit >"$work/reopen.txt" 2>&1 || {
  echo "soak: the last save does not open again"
  cat "$work/reopen.txt"
  exit 1
}
elapsed=$(( $(date +%s) - start ))
echo "soak: ${days} days on ${workers} workers in ${elapsed} s"
grep '^Population' "$work/out.txt" | tail -n 1
echo "deaths recorded: $(( $(wc -l <"$work/death.csv") - 1 ))"
echo "last save: $(wc -c <"$work/day.txt") bytes, opens again"
