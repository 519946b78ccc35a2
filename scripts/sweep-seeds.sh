# The seed list of a sweep, read the same way by scripts/sweep.sh and
# scripts/sweep-slurm.sh (sourced, not run).
#
# sweep_seeds LIST prints the seeds of LIST one a line, each once, in the order given:
# LIST is seeds and ranges joined by commas ("1-16", "3,7,42", "1-4,9"), each a decimal
# number of at most ten digits (leading zeros do not make it octal) from 0 to 4294967295.
# On a fault it prints the reason on standard error and returns 1.
sweep_seeds() {
  local list="$1" part first last s count=0
  local -A seen=()
  local -a parts=()
  IFS=',' read -r -a parts <<<"$list"
  if [ ${#parts[@]} -eq 0 ]; then
    echo "no seeds given" >&2
    return 1
  fi
  for part in "${parts[@]}"; do
    if [[ "$part" =~ ^([0-9]{1,10})-([0-9]{1,10})$ ]]; then
      first=$((10#${BASH_REMATCH[1]}))
      last=$((10#${BASH_REMATCH[2]}))
    elif [[ "$part" =~ ^[0-9]{1,10}$ ]]; then
      first=$((10#$part))
      last=$first
    else
      echo "not a seed or a range of seeds: '$part'" >&2
      return 1
    fi
    if ((last > 4294967295)); then
      echo "seed $last is past 4294967295" >&2
      return 1
    fi
    if ((first > last)); then
      echo "a range that runs backwards: $part" >&2
      return 1
    fi
    count=$((count + last - first + 1))
    if ((count > 100000)); then
      echo "more than 100000 seeds in: $list" >&2
      return 1
    fi
    for ((s = first; s <= last; s++)); do
      if [ -z "${seen[$s]:-}" ]; then
        seen[$s]=1
        echo "$s"
      fi
    done
  done
}
