#!/usr/bin/env bash
# Checks a sweep end to end with the console given: four seeds of a short run through GNU
# parallel, the merged file against each world's own record, a world that fails named
# while the others go on, and a resumed sweep that runs only the worlds left unfinished.
#
#   scripts/sweep-check.sh CONSOLE
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
console="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "sweep check: $*" >&2
  exit 1
}
printf 'run 12 hours\n' >"$work/commands.txt"

"$top/scripts/sweep.sh" --seeds 5-7,42 --commands "$work/commands.txt" --out "$work/out" \
  --workers 2 --jobs 4 --console "$console" >"$work/first.txt" 2>&1 ||
  { cat "$work/first.txt"; fail "the sweep failed"; }
cat "$work/first.txt"
merged="$work/out/sweep.sqlite"
[ "$(sqlite3 "$merged" 'SELECT group_concat(id) FROM (SELECT id FROM run ORDER BY id)')" = "5,6,7,42" ] ||
  fail "the merged runs are not the four seeds"
for seed in 5 6 7 42; do
  own="$work/out/seed-$seed/record.sqlite"
  [ -f "$work/out/seed-$seed/done" ] || fail "seed $seed has no done"
  for table in day birth death; do
    # Every row of the world's record is in the merged file under its seed, and no more.
    columns="$(sqlite3 "$own" "SELECT group_concat(name) FROM pragma_table_info('$table') WHERE name <> 'run'")"
    mine="$(sqlite3 "$own" "SELECT count(*) FROM $table")"
    theirs="$(sqlite3 "$merged" "SELECT count(*) FROM $table WHERE run = $seed")"
    [ "$mine" = "$theirs" ] || fail "seed $seed: $mine $table rows of its own, $theirs merged"
    differ="$(cd "$work/out/seed-$seed" && sqlite3 "$merged" \
      "ATTACH 'record.sqlite' AS own; SELECT count(*) FROM (SELECT $columns FROM own.$table EXCEPT SELECT $columns FROM main.$table WHERE run = $seed)")"
    [ "$differ" = 0 ] || fail "seed $seed: $differ $table rows differ from its own record"
  done
  days="$(sqlite3 "$merged" "SELECT count(*) FROM day WHERE run = $seed")"
  [ "$days" -ge 1 ] || fail "seed $seed: no day rows"
done
grep -q "^5 .*162" <(sed 's/  */ /g' "$work/first.txt") || fail "no table line for seed 5"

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
