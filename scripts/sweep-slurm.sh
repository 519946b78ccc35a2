#!/usr/bin/env bash
# The sweep of scripts/sweep.sh as a Slurm job array: one task a seed, each world's workers
# as the task's CPUs, and a job that merges the run records once every task has ended.
# Prints the two job ids and where the merged file will be.
#
#   scripts/sweep-slurm.sh --seeds 1-16 --commands run.txt --out sweep [--workers 2]
#                          [--console PROGRAM] [-- SBATCH-OPTIONS...]
#
# The batch script is written to OUT/sweep.sbatch from the template
# scripts/sweep-slurm.sbatch.in; options after -- go to both sbatch calls (a partition,
# an account).  OUT and the console must be on a file system every node sees.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seeds=""
commands=""
out=""
workers=2
console="$top/build/default/console/kivaro-console"
usage() {
  sed -n '6,7p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
  --seeds) seeds="${2:?--seeds needs a value}"; shift 2 ;;
  --commands) commands="${2:?--commands needs a value}"; shift 2 ;;
  --out) out="${2:?--out needs a value}"; shift 2 ;;
  --workers) workers="${2:?--workers needs a value}"; shift 2 ;;
  --console) console="${2:?--console needs a value}"; shift 2 ;;
  --) shift; break ;;
  *) echo "sweep-slurm: unknown argument: $1" >&2; usage ;;
  esac
done
[ -n "$seeds" ] && [ -n "$commands" ] && [ -n "$out" ] || usage
[ -f "$commands" ] || { echo "sweep-slurm: no command file $commands" >&2; exit 2; }
[ -x "$console" ] || { echo "sweep-slurm: no console program $console (build it first)" >&2; exit 2; }
[[ "$workers" =~ ^[1-9][0-9]*$ ]] || { echo "sweep-slurm: --workers takes a whole number" >&2; exit 2; }

seed_list=()
IFS=',' read -r -a parts <<<"$seeds"
for part in "${parts[@]}"; do
  if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]]; then
    for ((s = BASH_REMATCH[1]; s <= BASH_REMATCH[2]; s++)); do seed_list+=("$s"); done
  elif [[ "$part" =~ ^[0-9]+$ ]] && [ "$part" -le 4294967295 ]; then
    seed_list+=("$part")
  else
    echo "sweep-slurm: not a seed or a range of seeds: $part" >&2
    exit 2
  fi
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
console="$(cd "$(dirname "$console")" && pwd)/$(basename "$console")"
commands="$(cd "$(dirname "$commands")" && pwd)/$(basename "$commands")"
for value in "$out" "$console" "$commands" "$top"; do
  # The values go into the batch script in single quotes, put in by sed.
  [[ "$value" != *[\'\|\&]* ]] ||
    { echo "sweep-slurm: a path with a quote, | or &: $value" >&2; exit 2; }
done
printf '%s\n' "${seed_list[@]}" | awk '!seen[$0]++' >"$out/seeds"
tasks=$(wc -l <"$out/seeds")

sed -e "s|@LAST_TASK@|$((tasks - 1))|g" -e "s|@WORKERS@|$workers|g" -e "s|@OUT@|$out|g" \
  -e "s|@TOP@|$top|g" -e "s|@CONSOLE@|$console|g" -e "s|@COMMANDS@|$commands|g" \
  "$top/scripts/sweep-slurm.sbatch.in" >"$out/sweep.sbatch"

array=$(sbatch --parsable "$@" "$out/sweep.sbatch")
array="${array%%;*}"
merge=$(sbatch --parsable "$@" --job-name=kivaro-sweep-merge --dependency="afterany:$array" \
  --output="$out/slurm-merge.out" --wrap="'$top/scripts/sweep-merge.sh' '$out'")
merge="${merge%%;*}"
echo "array job $array ($tasks tasks, $workers CPUs each), merge job $merge"
echo "merged file: $out/sweep.sqlite (table in $out/slurm-merge.out)"
