#!/usr/bin/env bash
# Runs one world of a sweep: the console command file COMMANDS for seed SEED, in the folder
# OUT/seed-SEED of its own, which then holds the console's output (output.txt), its run
# record (record.sqlite) and its death record (death.csv).  The commands run with that
# folder as the working folder, so the files they name land there too.  A world that ends
# well leaves the file `done` with its wall time; one that fails leaves none, so that a
# resumed sweep runs it again; `status` holds the console's exit status, which is also
# this script's.
#
#   scripts/sweep-world.sh CONSOLE COMMANDS OUT SEED WORKERS
set -euo pipefail
console="$1"
commands="$2"
out="$3"
seed="$4"
workers="$5"

world="$out/seed-$seed"
rm -rf "$world"
mkdir -p "$world"
cd "$world"
start=$(date +%s)
status=0
# The death record is saved after the commands, whatever they were.
{ cat "$commands"; echo; echo "death death.csv"; } |
  "$console" --seed "$seed" --workers "$workers" --record record.sqlite >output.txt 2>&1 ||
  status=$?
echo "$status" >status
if [ "$status" -eq 0 ]; then
  echo "$(($(date +%s) - start)) s" >done
fi
exit "$status"
