#!/usr/bin/env bash
# Starts a one-node Slurm cluster of its own in a temporary folder (munged with a key of
# its own, slurmctld and slurmd from one slurm.conf, their own state and spool folders and
# ports), submits a four-seed sweep of short runs through scripts/sweep-slurm.sh, waits
# for the merge and checks the merged file; the cluster is stopped at the end whatever
# happens.  Needs root (the daemons run as root).  When the cluster cannot start, it says
# why and exits with 77, which the test suite counts as skipped, never as passed.
#
#   scripts/slurm-check.sh CONSOLE
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
console="$1"
skip() {
  echo "slurm check skipped: $*" >&2
  exit 77
}
fail() {
  echo "slurm check: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "the daemons of the cluster need root"
"$top/scripts/setup.sh" slurm >/dev/null || skip "slurm-wlm and munge could not be installed"

work="$(mktemp -d)"
chmod 0755 "$work"
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log"
chmod 0700 "$work/munge"
stop() {
  set +e
  [ -f "$work/slurm.conf" ] && SLURM_CONF="$work/slurm.conf" scontrol shutdown >/dev/null 2>&1
  for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/munged.pid"; do
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  sleep 1
  for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/munged.pid"; do
    [ -f "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop EXIT

# A free port, from the system's range of ephemeral ones.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mungekey --create --keyfile "$work/munge/munge.key" >/dev/null 2>&1 ||
  skip "mungekey could not make a key"
chmod 0400 "$work/munge/munge.key"
munged --key-file "$work/munge/munge.key" --socket "$work/munge/munge.socket" \
  --pid-file "$work/munge/munged.pid" --log-file "$work/munge/munged.log" \
  --seed-file "$work/munge/munged.seed" --force >/dev/null 2>&1 ||
  skip "munged did not start: $(cat "$work/munge/munged.log" 2>/dev/null | tail -3)"

host="$(hostname -s)"
cpus="$(nproc)"
cat >"$work/slurm.conf" <<CONF
ClusterName=kivaro-check
SlurmctldHost=$host
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
slurmctld -c >/dev/null 2>&1 || skip "slurmctld did not start: $(tail -3 "$work/log/slurmctld.log" 2>/dev/null)"
slurmd -c >/dev/null 2>&1 || skip "slurmd did not start: $(tail -3 "$work/log/slurmd.log" 2>/dev/null)"
ready=0
for _ in $(seq 1 60); do
  if sinfo -h -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then
    ready=1
    break
  fi
  sleep 0.5
done
[ "$ready" -eq 1 ] || skip "the node did not come up: $(sinfo 2>&1 | tail -2); $(tail -3 "$work/log/slurmd.log" 2>/dev/null)"
echo "one-node cluster up on $host with $cpus CPUs"

printf 'run 6 hours\n' >"$work/commands.txt"
submitted="$("$top/scripts/sweep-slurm.sh" --seeds 3,5,8,13 --commands "$work/commands.txt" \
  --out "$work/out" --workers 2 --console "$console")" || fail "the sweep was not submitted"
echo "$submitted"
merge_job="$(sed -n 's/.*merge job \([0-9]*\).*/\1/p' <<<"$submitted")"
[ -n "$merge_job" ] || fail "no merge job id in: $submitted"
for _ in $(seq 1 600); do
  state="$(scontrol show job "$merge_job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')"
  case "$state" in
  COMPLETED) break ;;
  FAILED | CANCELLED | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY)
    cat "$work/out/slurm-merge.out" 2>/dev/null
    fail "the merge job ended $state" ;;
  esac
  sleep 0.5
done
[ "$state" = COMPLETED ] || fail "the merge job did not end in 5 minutes (state $state)"
cat "$work/out/slurm-merge.out"
merged="$work/out/sweep.sqlite"
[ "$(sqlite3 "$merged" 'SELECT group_concat(id) FROM (SELECT id FROM run ORDER BY id)')" = "3,5,8,13" ] ||
  fail "the merged runs are not the four seeds"
for seed in 3 5 8 13; do
  [ -f "$work/out/seed-$seed/done" ] || fail "seed $seed did not finish"
  own="$(sqlite3 "$work/out/seed-$seed/record.sqlite" 'SELECT count(*) FROM day')"
  merged_days="$(sqlite3 "$merged" "SELECT count(*) FROM day WHERE run = $seed")"
  [ "$own" = "$merged_days" ] || fail "seed $seed: $own day rows of its own, $merged_days merged"
done
echo "slurm check passed"
