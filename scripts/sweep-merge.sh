#!/usr/bin/env bash
# Merges the run records of the worlds of a sweep (OUT/seed-*/record.sqlite) into one
# SQLite file, OUT/sweep.sqlite: every run of every world keeps its rows under a new run
# id (the runs numbered on from one world to the next; each `run` row keeps its seed), and
# its `day`, `birth` and `death` rows follow it.  Each world goes in whole or not at all.
# Then prints one line a seed: the population at the end, the births, the deaths and the
# highest generation.  Worlds that did not finish (no `done`) are left out and named; a
# record that cannot be merged is named and fails the merge.
#
#   scripts/sweep-merge.sh OUT
set -euo pipefail
out="$(cd "$1" && pwd)"
merged="$out/sweep.sqlite"
rm -f -- "$merged" "$merged-wal" "$merged-shm"

records=()
missing=()
for world in "$out"/seed-*; do
  [ -d "$world" ] || continue
  if [ -f "$world/done" ] && [ -f "$world/record.sqlite" ]; then
    records+=("$world/record.sqlite")
  else
    missing+=("${world##*/seed-}")
  fi
done
if [ ${#records[@]} -eq 0 ]; then
  echo "sweep: no finished world to merge in $out" >&2
  exit 1
fi

# The merged file takes the tables of the first record as they are.
sqlite3 -bail "${records[0]}" "SELECT sql || ';' FROM sqlite_master WHERE type = 'table' AND name IN ('run', 'day', 'birth', 'death') ORDER BY name = 'run' DESC" |
  sqlite3 -bail "$merged"

# Each record is reached under a fixed name in a folder of the merge's own, so that no
# path is ever part of the SQL text.
link="$(mktemp -d)"
trap 'rm -rf "$link"' EXIT
failed=0
for record in "${records[@]}"; do
  ln -sf -- "$record" "$link/world.sqlite"
  if ! (cd "$link" && sqlite3 -bail "$merged") >"$link/said" 2>&1 <<'SQL'; then
ATTACH 'world.sqlite' AS world;
BEGIN;
CREATE TEMP TABLE shift AS SELECT coalesce(max(id), 0) AS by FROM main.run;
CREATE TEMP TABLE runs AS SELECT * FROM world.run;
UPDATE runs SET id = id + (SELECT by FROM shift);
INSERT INTO main.run SELECT * FROM runs;
CREATE TEMP TABLE days AS SELECT * FROM world.day;
UPDATE days SET run = run + (SELECT by FROM shift);
INSERT INTO main.day SELECT * FROM days;
CREATE TEMP TABLE births AS SELECT * FROM world.birth;
UPDATE births SET run = run + (SELECT by FROM shift);
INSERT INTO main.birth SELECT * FROM births;
CREATE TEMP TABLE deaths AS SELECT * FROM world.death;
UPDATE deaths SET run = run + (SELECT by FROM shift);
INSERT INTO main.death SELECT * FROM deaths;
COMMIT;
SQL
    echo "sweep: the record $record could not be merged: $(tr '\n' ' ' <"$link/said")" >&2
    failed=1
  fi
done

# A seed's figures over all of its runs: the population of its last day row.
sqlite3 -bail -header -column "$merged" <<'SQL'
SELECT r.seed AS seed,
       (SELECT d.population FROM day AS d JOIN run AS x ON d.run = x.id
        WHERE x.seed = r.seed ORDER BY d.run DESC, d.day DESC LIMIT 1) AS population,
       (SELECT count(*) FROM birth AS b JOIN run AS x ON b.run = x.id WHERE x.seed = r.seed) AS births,
       (SELECT count(*) FROM death AS d JOIN run AS x ON d.run = x.id WHERE x.seed = r.seed) AS deaths,
       (SELECT max(d.highest_generation) FROM day AS d JOIN run AS x ON d.run = x.id
        WHERE x.seed = r.seed) AS generation
FROM (SELECT DISTINCT seed FROM run) AS r ORDER BY r.seed;
SQL
echo "merged ${#records[@]} worlds into $merged"
if [ ${#missing[@]} -gt 0 ]; then
  echo "not finished, left out: seeds ${missing[*]}"
fi
exit "$failed"
