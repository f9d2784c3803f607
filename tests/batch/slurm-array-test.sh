#!/usr/bin/env bash
# A real Slurm array over the command-line batch: starts MUNGE, slurmctld and slurmd on 127.0.0.1
# in a scratch folder (its own key, socket, state, spool and free ports; no systemd), submits
# an array of 4 shares, 2 at a time, over a few dozen generated pictures with /filelist, /shard,
# /resume and a report per task, cancels one task in the middle of its run and submits it again,
# then checks that the results and the merged reports equal those of one process over the same
# list byte for byte (the times aside), with every file done once. Everything it started is
# stopped by its process id, however the test ends.
# Usage: slurm-array-test.sh QVL_BINARY
set -euo pipefail

qvl=$1
shares=4
pictures=32
timeout=180  # seconds any one wait may take

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qvl-slurm.XXXXXX")
daemons=()  # munged, slurmctld, slurmd, in the order started

say() { echo "slurm-array-test: $*"; }
fail() {
  say "FAILED: $*" >&2
  exit 1
}

# The processes a job of ours left: they work in the scratch folder.
job_processes() {
  local pid
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    [ "$pid" != $$ ] || continue
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      "$scratch"/*) echo "$pid" ;;
    esac
  done
}

stop_pid() {
  local pid=$1 waited=0
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$? i pid
  trap - EXIT INT TERM
  cd /
  if [ ${#daemons[@]} -ge 3 ]; then
    scancel --quiet --user="$(id -un)" 2>/dev/null || true
    for i in $(seq 1 50); do
      [ -z "$(squeue -h 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop_pid "${daemons[i]}"; done
  for pid in $(job_processes); do kill -KILL "$pid" 2>/dev/null || true; done
  if [ $status -ne 0 ]; then
    for log in "$scratch"/log/*; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done >&2
  fi
  rm -rf "$scratch"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until `$1` (a command) succeeds, at most $timeout seconds.
wait_for() {
  local what=$1 waited=0
  shift
  until "$@"; do
    [ $waited -lt $((timeout * 10)) ] || fail "timed out waiting for $what"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# A TCP port nobody listens on (state 0A in /proc/net/tcp*), from a range away from the
# system's own ephemeral ports.
free_port() {
  local port hex
  while :; do
    port=$((20000 + RANDOM % 10000))
    hex=$(printf ':%04X ' "$port")
    grep -q " 0A " <(grep -h "$hex" /proc/net/tcp /proc/net/tcp6 2>/dev/null) || break
  done
  echo "$port"
}

for tool in munged slurmctld slurmd sbatch squeue scancel sinfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

# --- MUNGE with its own key and socket ------------------------------------------------------
chmod 755 "$scratch"
mkdir -p "$scratch/key" "$scratch/munge" "$scratch/log" "$scratch/state" "$scratch/spool" \
  "$scratch/work"
chmod 700 "$scratch/key"
chmod 755 "$scratch/munge"
head -c 1024 /dev/urandom >"$scratch/key/munge.key"
chmod 600 "$scratch/key/munge.key"
socket="$scratch/munge/munge.socket"
munged --foreground --key-file="$scratch/key/munge.key" --socket="$socket" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/log/munged.log" \
  --seed-file="$scratch/munge/munged.seed" --num-threads=1 >"$scratch/log/munged.out" 2>&1 &
daemons+=($!)
wait_for "munged's socket" test -S "$socket"

# --- slurmctld and slurmd on 127.0.0.1 ------------------------------------------------------
node=$(hostname -s)
user=$(id -un)
export SLURM_CONF="$scratch/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=qvltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" >"$scratch/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >"$scratch/log/slurmd.out" 2>&1 &
daemons+=($!)
node_idle() { [ "$(sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ]; }
wait_for "the node to be idle" node_idle
say "Slurm runs: node $node, $(sinfo -h -o '%P %D %t')"

# --- Pictures, the list and the job ---------------------------------------------------------
cd "$scratch/work"
mkdir -p in/2004/May in/2005 out reports logs cfg
/usr/bin/convert -size 400x300 -seed 7 plasma:fractal base.png
: >files.txt
for ((i = 0; i < pictures; i++)); do
  case $((i % 3)) in
    0) name="in/IMG_$i.jpg" ;;
    1) name="in/2004/May/IMG_$i.jpg" ;;
    2) name="in/2005/scan $i.png" ;;
  esac
  /usr/bin/convert base.png -roll "+$((i * 37))+$((i * 23))" -quality 92 "$name"
  echo "${name#in/}" >>files.txt
done
echo "IMG_0.jpg" >>files.txt  # named twice: done once
printf '[ Quenvale ]\r\nVersion=7\r\nLumCompressionLevel=26\r\nChromCompressionLevel=26\r\n' >p.qvp

# Each task does its share of the list, resumes what an earlier attempt of it finished, and
# streams its report to its own output file (%j: each attempt writes its own).
cat >job.sh <<'EOF'
#!/bin/bash
#SBATCH --cpus-per-task=1
#SBATCH --output=reports/share-%a-%j.jsonl
#SBATCH --error=logs/share-%a-%j.err
exec "$QVL" /cmdlineproc "logs/share-$SLURM_ARRAY_TASK_ID-$SLURM_JOB_ID.log" p.qvp "$PWD/in/" \
  "$PWD/out" /filelist=files.txt "/shard=$SLURM_ARRAY_TASK_ID/$SHARES" /resume /report=- \
  /workers=1 /quality=80
EOF
export QVL=$qvl SHARES=$shares XDG_CONFIG_HOME="$scratch/work/cfg" HOME="$scratch/work"

array=$(sbatch --parsable --array=0-$((shares - 1))%2 --chdir="$scratch/work" job.sh)
say "array $array submitted"

# Task 1 is cancelled once its report names a finished file.
victim=1
reported() { compgen -G "reports/share-$victim-*.jsonl" >/dev/null &&
  grep -q '"type":"file"' reports/share-$victim-*.jsonl; }
wait_for "task $victim to finish a file" reported
scancel "${array}_$victim"
gone() { [ -z "$(squeue -h -j "${array}_$victim" 2>/dev/null)" ]; }
wait_for "task $victim to end" gone
killed=$(ls reports/share-$victim-*.jsonl)
grep -q '"type":"summary".*"stopped":false' "$killed" && fail "task $victim ended before it was cancelled"
done_before=$(grep -c '"type":"file"' "$killed")
say "task $victim cancelled after $done_before files"

array_done() { [ -z "$(squeue -h 2>/dev/null)" ]; }
wait_for "the array to end" array_done
again=$(sbatch --parsable --array=$victim --chdir="$scratch/work" job.sh)
say "task $victim submitted again as $again"
wait_for "the resubmitted task to end" array_done

# --- The same list in one process -----------------------------------------------------------
mkdir -p one
"$qvl" /cmdlineproc logs/one.log p.qvp "$PWD/in/" "$PWD/one" /filelist=files.txt \
  /report=one.jsonl /workers=1 /quality=80 || fail "the one-process run failed: $(cat logs/one.log)"

# --- Checks ---------------------------------------------------------------------------------
killed_log="logs/$(basename "$killed" .jsonl).log"
for log in logs/share-*.log; do
  [ "$log" = "$killed_log" ] && continue
  [ "$(head -n 1 "$log" | tr -d '\r')" = OK ] || fail "$log says: $(cat "$log")"
done
leftovers=$(find out -name '.qvl*.tmp')
[ -z "$leftovers" ] || say "note: the cancelled task left a temporary file: $leftovers"
diff -r -x '.qvl*.tmp' one out >/dev/null || fail "the shares' results differ from one process's"
[ "$(find out -type f ! -name '.qvl*.tmp' | wc -l)" -eq "$pictures" ] || fail "not every picture has a result"

# Every file was compressed by one task attempt at most; the resubmitted task skipped what the
# cancelled one had finished. A file whose result the cancelled attempt had renamed into place
# but not yet reported when the signal ended it is skipped by the resubmitted task and has no
# report line that did the work: at most the one file in flight may be such a file.
sources() { sed -n 's/^{"type":"file","source":"\([^"]*\)".*"skipped":'"$1"',.*/\1/p' "${@:2}"; }
done_twice=$(sources false reports/*.jsonl | sort | uniq -d)
[ -z "$done_twice" ] || fail "files compressed twice: $done_twice"
resumed=$(ls reports/share-$victim-*.jsonl | grep -v "$killed")
in_flight=$(comm -23 <(sources true "$resumed" | sort) <(sources false "$killed" | sort))
[ -z "$(comm -13 <(sources true "$resumed" | sort) <(sources false "$killed" | sort))" ] ||
  fail "the resubmitted task did a file again that the cancelled one had done"
[ "$(printf '%s' "$in_flight" | grep -c .)" -le 1 ] || fail "more than one file was in flight: $in_flight"
[ "$(cat <(sources false reports/*.jsonl) <(printf '%s' "$in_flight" | grep .) | sort -u | wc -l)" -eq "$pictures" ] ||
  fail "files never compressed"

# The merged reports equal the one process's, times and the destination aside (and the line of
# a file in flight, whose levels no report holds, with the summary that counts it).
normalise() {
  sed -e 's/"seconds":[0-9.]*/"seconds":_/g' -e "s#$PWD/one/#$PWD/out/#g" |
    if [ -n "$in_flight" ]; then grep -v -F -e "\"source\":\"$in_flight\"" -e '"type":"summary"'; else cat; fi
}
"$qvl" --merge-reports reports/*.jsonl >merged.jsonl || fail "the shares' reports did not merge"
"$qvl" --merge-reports one.jsonl >one-merged.jsonl || fail "the one process's report did not merge"
cmp <(normalise <merged.jsonl) <(normalise <one-merged.jsonl) ||
  fail "the merged reports differ from the one process's: $(diff <(normalise <merged.jsonl) <(normalise <one-merged.jsonl))"
[ -z "$in_flight" ] || say "note: the cancel ended task $victim after it wrote $in_flight and before it reported it"
say "passed: $pictures pictures in $shares shares, task $victim cancelled after $done_before files and resumed"
