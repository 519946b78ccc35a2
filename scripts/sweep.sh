#!/usr/bin/env bash
# A sweep of seeds: one console command file run on many worlds, each in a kivaro-console
# process of its own with its own folder, death record and run record, as many at once as
# the cores allow, through GNU parallel; then the run records merged into one SQLite file
# and a table of the worlds.
#
#   scripts/sweep.sh --seeds 1-16 --commands run.txt --out sweep [--workers 2] [--jobs N]
#                    [--resume] [--console PROGRAM]
#
#   --seeds LIST      a range (1-16), a list (3,7,42) or both (1-4,9)
#   --commands FILE   the console commands each world runs (e.g. "run 30 days")
#   --out FOLDER      where each world's folder (seed-N), the joblog and sweep.sqlite go
#   --workers N       worker threads of each world (2 by default)
#   --jobs N          worlds at once (the cores divided by the workers by default)
#   --resume          run only the seeds whose world did not finish, keep the others
#   --console PROGRAM the console to run (build/default/console/kivaro-console by default,
#                     built first when it is the default)
#
# A world that fails is named with its seed and exit status and the others go on; the
# sweep then exits with 1.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seeds=""
commands=""
out=""
workers=2
jobs=""
resume=0
console=""
usage() {
  sed -n '4,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
  --seeds) seeds="${2:?--seeds needs a value}"; shift 2 ;;
  --commands) commands="${2:?--commands needs a value}"; shift 2 ;;
  --out) out="${2:?--out needs a value}"; shift 2 ;;
  --workers) workers="${2:?--workers needs a value}"; shift 2 ;;
  --jobs) jobs="${2:?--jobs needs a value}"; shift 2 ;;
  --resume) resume=1; shift ;;
  --console) console="${2:?--console needs a value}"; shift 2 ;;
  *) echo "sweep: unknown argument: $1" >&2; usage ;;
  esac
done
[ -n "$seeds" ] && [ -n "$commands" ] && [ -n "$out" ] || usage
[ -f "$commands" ] || { echo "sweep: no command file $commands" >&2; exit 2; }
[[ "$workers" =~ ^[1-9][0-9]*$ ]] || { echo "sweep: --workers takes a whole number" >&2; exit 2; }

# The seeds, each once, in the order given.
seed_list=()
IFS=',' read -r -a parts <<<"$seeds"
for part in "${parts[@]}"; do
  if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]]; then
    for ((s = BASH_REMATCH[1]; s <= BASH_REMATCH[2]; s++)); do seed_list+=("$s"); done
  elif [[ "$part" =~ ^[0-9]+$ ]]; then
    seed_list+=("$part")
  else
    echo "sweep: not a seed or a range of seeds: $part" >&2
    exit 2
  fi
done
mapfile -t seed_list < <(printf '%s\n' "${seed_list[@]}" | awk '!seen[$0]++')
for s in "${seed_list[@]}"; do
  [ "$s" -le 4294967295 ] || { echo "sweep: seed $s is past 4294967295" >&2; exit 2; }
done

if [ -z "$console" ]; then
  "$top/scripts/setup.sh"
  cmake --preset default -S "$top" >/dev/null
  cmake --build "$top/build/default" --target kivaro-console >/dev/null
  console="$top/build/default/console/kivaro-console"
fi
command -v parallel >/dev/null || "$top/scripts/setup.sh"
console="$(cd "$(dirname "$console")" && pwd)/$(basename "$console")"
commands="$(cd "$(dirname "$commands")" && pwd)/$(basename "$commands")"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [ -z "$jobs" ]; then
  jobs=$(($(nproc) / workers))
  [ "$jobs" -ge 1 ] || jobs=1
fi

todo=()
for s in "${seed_list[@]}"; do
  if [ "$resume" -eq 1 ] && [ -f "$out/seed-$s/done" ]; then
    continue
  fi
  todo+=("$s")
done
echo "sweep: ${#todo[@]} of ${#seed_list[@]} worlds to run, $jobs at once, $workers workers each"

failed=0
if [ ${#todo[@]} -gt 0 ]; then
  joblog="$out/joblog"
  [ "$resume" -eq 1 ] || rm -f "$joblog"
  # The progress bar at a terminal; the joblog always.
  progress=()
  [ -t 2 ] && progress=(--bar)
  printf '%s\n' "${todo[@]}" |
    parallel --will-cite --jobs "$jobs" --joblog "+$joblog" "${progress[@]}" --halt never \
      "$top/scripts/sweep-world.sh" "$console" "$commands" "$out" '{}' "$workers" ||
    failed=1
  for s in "${todo[@]}"; do
    if [ ! -f "$out/seed-$s/done" ]; then
      status="$(cat "$out/seed-$s/status" 2>/dev/null || echo "none (it did not start)")"
      echo "sweep: the world of seed $s failed with exit status $status (see $out/seed-$s/output.txt)" >&2
      failed=1
    fi
  done
fi

"$top/scripts/sweep-merge.sh" "$out"
exit "$failed"
