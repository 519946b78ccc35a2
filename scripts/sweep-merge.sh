#!/usr/bin/env bash
# Merges the run records of the worlds of a sweep (OUT/seed-*/record.sqlite) into one
# SQLite file, OUT/sweep.sqlite: each world's run keeps its rows, its `run` row takes the
# seed as its id and its `day`, `birth` and `death` rows follow it.  Then prints one line a
# seed: the population at the end, the births, the deaths and the highest generation.
# Worlds that did not finish (no `done`) are left out and named.
#
#   scripts/sweep-merge.sh OUT
set -euo pipefail
out="$(cd "$1" && pwd)"
merged="$out/sweep.sqlite"
rm -f "$merged" "$merged-wal" "$merged-shm"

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
sqlite3 "${records[0]}" "SELECT sql || ';' FROM sqlite_master WHERE type = 'table' AND name IN ('run', 'day', 'birth', 'death')" |
  sqlite3 "$merged"
# Each record is reached under a fixed name in a folder of the merge's own, so that no
# path is ever part of the SQL text.
link="$(mktemp -d)"
trap 'rm -rf "$link"' EXIT
for record in "${records[@]}"; do
  ln -sf "$record" "$link/world.sqlite"
  (cd "$link" && sqlite3 "$merged") <<'SQL'
ATTACH 'world.sqlite' AS world;
BEGIN;
CREATE TEMP TABLE runs AS SELECT * FROM world.run;
UPDATE runs SET id = seed;
INSERT INTO run SELECT * FROM runs;
CREATE TEMP TABLE days AS SELECT * FROM world.day;
UPDATE days SET run = (SELECT seed FROM world.run WHERE world.run.id = days.run);
INSERT INTO day SELECT * FROM days;
CREATE TEMP TABLE births AS SELECT * FROM world.birth;
UPDATE births SET run = (SELECT seed FROM world.run WHERE world.run.id = births.run);
INSERT INTO birth SELECT * FROM births;
CREATE TEMP TABLE deaths AS SELECT * FROM world.death;
UPDATE deaths SET run = (SELECT seed FROM world.run WHERE world.run.id = deaths.run);
INSERT INTO death SELECT * FROM deaths;
COMMIT;
DETACH world;
SQL
done

sqlite3 -header -column "$merged" <<'SQL'
SELECT r.seed AS seed,
       (SELECT population FROM day WHERE day.run = r.id ORDER BY day DESC LIMIT 1) AS population,
       (SELECT count(*) FROM birth WHERE birth.run = r.id) AS births,
       (SELECT count(*) FROM death WHERE death.run = r.id) AS deaths,
       (SELECT max(highest_generation) FROM day WHERE day.run = r.id) AS generation
FROM run AS r ORDER BY r.seed;
SQL
echo "merged ${#records[@]} worlds into $merged"
if [ ${#missing[@]} -gt 0 ]; then
  echo "not finished, left out: seeds ${missing[*]}"
fi
