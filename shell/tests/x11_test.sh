#!/usr/bin/env bash
# The windows on a real X server: starts Xvfb on a free display, then
#  1. the program itself, driven by xdotool: paused with Space it must use under 5% of a
#     core, and Ctrl+Q must end it with 0;
#  2. the windows' test program (x11_test.cpp) on the same server.
# Usage: x11_test.sh KIVARO X11_TESTS
set -euo pipefail
kivaro="$1"
tests="$2"

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "no display could be started"; cat "$work/xvfb.log"; exit 1; }
echo "Xvfb on $DISPLAY"

# The program's settings go to the test's own folder; no desktop's file dialogs.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

"$kivaro" --seed 42 >"$work/kivaro.log" 2>&1 &
program_pid=$!
map="$(xdotool search --sync --name '^Kivaro: Map$' | head -1)"
xdotool search --sync --name '^Kivaro: Terrain$' >/dev/null
xdotool windowfocus --sync "$map"
sleep 1
hz="$(getconf CLK_TCK)"
before="$(cpu_ticks "$program_pid")"; sleep 3; after="$(cpu_ticks "$program_pid")"
echo "running at Normal: $(( (after - before) * 100 / (3 * hz) ))% of a core"
xdotool key space
sleep 1
before="$(cpu_ticks "$program_pid")"; sleep 5; after="$(cpu_ticks "$program_pid")"
paused=$(( (after - before) * 1000 / (5 * hz) ))
echo "paused: $((paused / 10)).$((paused % 10))% of a core"
if [ "$paused" -ge 50 ]; then
  echo "FAILED: paused, the program used ${paused} per mille of a core"
  exit 1
fi
xdotool key ctrl+q
status=0
for _ in $(seq 50); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "FAILED: Ctrl+Q did not end the program"
  exit 1
fi
wait "$program_pid" || status=$?
program_pid=""
if [ "$status" -ne 0 ]; then
  echo "FAILED: the program ended with $status"; cat "$work/kivaro.log"; exit 1
fi
echo "Ctrl+Q ended the program with 0"

# A test function that hangs fails after a minute instead of holding up the run.
QTEST_FUNCTION_TIMEOUT=60000 "$tests"
