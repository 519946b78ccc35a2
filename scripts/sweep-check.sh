#!/usr/bin/env bash
# Checks a sweep end to end with the console given: four seeds of a short run through GNU
# parallel, the merged file against each world's own record, a world that fails named
# while the others go on, and a resumed sweep that runs only the worlds left unfinished.
#
#   scripts/sweep-check.sh CONSOLE
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
console="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "sweep check: $*" >&2
  exit 1
}
# The seed lists, read alike by both sweeps.
source "$top/scripts/sweep-seeds.sh"
while IFS='|' read -r list expected; do
  if got="$(sweep_seeds "$list" 2>/dev/null)"; then
    got="$(paste -sd, <<<"$got")"
  else
    got=refused
  fi
  [ "$got" = "$expected" ] || fail "seeds '$list' read as '$got', not '$expected'"
done <<'CASES'
1-3,9|1,2,3,9
010-011|10,11
9,09,3-4,4|9,3,4
4294967295|4294967295
4294967296|refused
5-3|refused
7,,8|refused
-1|refused
1-4x|refused
12345678901|refused
CASES

# Names with spaces and a semicolon reach each world as they are, and run nothing.
printf 'run 12 hours\n# a comment, and a blank line\n\nsim\n' >"$work/run commands.txt"
out="$work/out dir;touch injected"
(cd "$work" && "$top/scripts/sweep.sh" --seeds 5-7,42 --commands "$work/run commands.txt" \
  --out "$out" --workers 2 --jobs 4 --console "$console") >"$work/first.txt" 2>&1 ||
  { cat "$work/first.txt"; fail "the sweep failed"; }
cat "$work/first.txt"
[ ! -e "$work/injected" ] || fail "a folder's name ran as a command"
ln -s "$out" "$work/out"
merged="$work/out/sweep.sqlite"
[ "$(sqlite3 "$merged" 'SELECT group_concat(seed) FROM (SELECT seed FROM run ORDER BY seed)')" = "5,6,7,42" ] ||
  fail "the merged runs are not the four seeds"
for seed in 5 6 7 42; do
  own="$work/out/seed-$seed/record.sqlite"
  [ -f "$work/out/seed-$seed/done" ] || fail "seed $seed has no done"
  for table in day birth death; do
    # Every row of the world's record is in the merged file under its seed, and no more.
    columns="$(sqlite3 "$own" "SELECT group_concat(name) FROM pragma_table_info('$table') WHERE name <> 'run'")"
    mine="$(sqlite3 "$own" "SELECT count(*) FROM $table")"
    theirs="$(sqlite3 "$merged" "SELECT count(*) FROM $table WHERE run IN (SELECT id FROM run WHERE seed = $seed)")"
    [ "$mine" = "$theirs" ] || fail "seed $seed: $mine $table rows of its own, $theirs merged"
    differ="$(cd "$work/out/seed-$seed" && sqlite3 "$merged" \
      "ATTACH 'record.sqlite' AS own; SELECT count(*) FROM (SELECT $columns FROM own.$table EXCEPT SELECT $columns FROM main.$table WHERE run IN (SELECT id FROM main.run WHERE seed = $seed))")"
    [ "$differ" = 0 ] || fail "seed $seed: $differ $table rows differ from its own record"
  done
  days="$(sqlite3 "$merged" "SELECT count(*) FROM day WHERE run IN (SELECT id FROM run WHERE seed = $seed)")"
  [ "$days" -ge 1 ] || fail "seed $seed: no day rows"
done
grep -q "^5 .*162" <(sed 's/  */ /g' "$work/first.txt") || fail "no table line for seed 5"

# A world whose record holds two runs keeps both in the merge.
printf 'run 2 hours\nrecord off\nrecord record.sqlite\nrun 2 hours\n' >"$work/two-runs.txt"
"$top/scripts/sweep.sh" --seeds 1-2 --commands "$work/two-runs.txt" --out "$work/two" \
  --console "$console" >"$work/two.log" 2>&1 || { cat "$work/two.log"; fail "the two-run sweep failed"; }
[ "$(sqlite3 "$work/two/sweep.sqlite" 'SELECT group_concat(seed) FROM (SELECT seed FROM run ORDER BY id)')" = "1,1,2,2" ] ||
  fail "the merge did not keep both runs of each world"
[ "$(sqlite3 "$work/two/sweep.sqlite" 'SELECT count(DISTINCT run) FROM day')" = 4 ] ||
  fail "the day rows do not follow their runs"

# A command that fails ends its world, which is named; the console says why.
printf 'run 1 hour\nno such command\n' >"$work/mistyped.txt"
printf 'run 12 hours\n' >"$work/commands.txt"
if "$top/scripts/sweep.sh" --seeds 3 --commands "$work/mistyped.txt" --out "$work/mistyped" \
  --console "$console" >"$work/mistyped.log" 2>&1; then
  fail "a sweep whose commands fail succeeded"
fi
grep -q "the world of seed 3 failed with exit status 1" "$work/mistyped.log" ||
  { cat "$work/mistyped.log"; fail "the failed command was not named"; }
grep -q "Command not found" "$work/mistyped/seed-3/output.txt" || fail "the console did not say why"

# A console that fails for one seed: named with its status, the others go on.
cat >"$work/failing-console" <<SH
#!/usr/bin/env bash
for a in "\$@"; do [ "\$a" = 6 ] && exit 3; done
exec "$console" "\$@"
SH
chmod +x "$work/failing-console"
if "$top/scripts/sweep.sh" --seeds 5-7 --commands "$work/commands.txt" --out "$work/again" \
  --workers 2 --console "$work/failing-console" >"$work/failing.txt" 2>&1; then
  fail "a sweep with a failed world succeeded"
fi
grep -q "the world of seed 6 failed with exit status 3" "$work/failing.txt" ||
  { cat "$work/failing.txt"; fail "the failed world was not named"; }
[ -f "$work/again/seed-5/done" ] && [ -f "$work/again/seed-7/done" ] || fail "the others did not finish"
grep -q "not finished, left out: seeds 6" "$work/failing.txt" || fail "the merge did not name seed 6"

# Resumed: only seed 6 runs again, and the merge is whole.
before="$(stat -c %Y.%N "$work/again/seed-5/done" "$work/again/seed-7/done")"
"$top/scripts/sweep.sh" --seeds 5-7 --commands "$work/commands.txt" --out "$work/again" \
  --workers 2 --resume --console "$console" >"$work/resumed.txt" 2>&1 ||
  { cat "$work/resumed.txt"; fail "the resumed sweep failed"; }
grep -q "sweep: 1 of 3 worlds to run" "$work/resumed.txt" || fail "the resume ran more than seed 6"
[ "$before" = "$(stat -c %Y.%N "$work/again/seed-5/done" "$work/again/seed-7/done")" ] ||
  fail "the resume touched finished worlds"
[ "$(sqlite3 "$work/again/sweep.sqlite" 'SELECT count(*) FROM run')" = 3 ] || fail "the resumed merge is not whole"
echo "sweep check passed"
