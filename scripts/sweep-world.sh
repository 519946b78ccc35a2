#!/usr/bin/env bash
# Runs one world of a sweep: the console command file COMMANDS for seed SEED, in the folder
# OUT/seed-SEED of its own, which then holds the console's output (output.txt), its run
# record (record.sqlite) and its death record (death.csv).  Each line of the file (but
# blank ones and those starting with #) is one -c command, so the first command that fails
# ends the world with the console's failure; the commands run with the world's folder as
# the working folder, so the files they name land there too.  A world that ends well and
# whose record holds its run leaves the file `done` with its wall time; one that fails
# leaves none, so that a resumed sweep runs it again.  `status` holds the exit status,
# which is also this script's.
#
#   scripts/sweep-world.sh CONSOLE COMMANDS OUT SEED WORKERS
set -euo pipefail
console="$1"
commands="$2"
out="$3"
seed="$4"
workers="$5"

world="$out/seed-$seed"
rm -rf -- "$world"
mkdir -p -- "$world"
cd -- "$world"
arguments=(--seed "$seed" --workers "$workers" --record record.sqlite)
while IFS= read -r line || [ -n "$line" ]; do
  [[ "$line" =~ ^[[:space:]]*(#.*)?$ ]] && continue
  arguments+=(-c "$line")
done <"$commands"
# The death record is saved after the commands, whatever they were.
arguments+=(-c "death death.csv")
start=$(date +%s)
status=0
"$console" "${arguments[@]}" </dev/null >output.txt 2>&1 || status=$?
if [ "$status" -eq 0 ] &&
  [ "$(sqlite3 record.sqlite 'SELECT count(*) FROM run' 2>/dev/null || echo 0)" -lt 1 ]; then
  echo "sweep: the world's run record holds no run" >>output.txt
  status=1
fi
echo "$status" >status
if [ "$status" -eq 0 ]; then
  echo "$(($(date +%s) - start)) s" >done
fi
exit "$status"
