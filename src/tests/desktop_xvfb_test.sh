#!/usr/bin/env bash
# The desktop program on a virtual display with a session bus of its own, in a throwaway home: it starts, passes its
# boot phases, its main window loads the interface from 127.0.0.1:4318, a second start hands over to it and ends
# with status 0, and SIGTERM ends it with status 0 and no process of its own left behind. With port 4318 taken it
# stops after the phase `memory_and_tasks`; with no display named it still serves the interface and says that no
# window can be shown.
#
# Given the desktop's test executable too, it first runs that executable's main-window tests on the same display.
#
# Usage: desktop_xvfb_test.sh <zolk executable> [<zolk_desktop_tests>]. Exits 77 (skipped) only when Xvfb is not
# installed.
set -euo pipefail

program="${1:?usage: desktop_xvfb_test.sh <zolk executable> [<zolk_desktop_tests>]}"
window_tests="${2:-}"

if [ "${ZOLK_XVFB_INNER:-}" != "1" ]; then
  if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
    echo "desktop_xvfb_test: Xvfb is not installed (scripts/install-deps installs it)"
    exit 77
  fi
  if ! command -v dbus-run-session >/dev/null; then
    echo "desktop_xvfb_test: FAIL: dbus-run-session is not installed (scripts/install-deps installs it)"
    exit 1
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime" ZOLK_XVFB_INNER=1 ZOLK_XVFB_WORK="$work"
  # Under AddressSanitizer, the desktop libraries' own process-long allocations are not the program's leaks.
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/desktop_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  unset WAYLAND_DISPLAY
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$0" "$program" "$window_tests"
fi

work="$ZOLK_XVFB_WORK"
logs="$XDG_DATA_HOME/com.velmorant.zolk/.zolk-runtime/core/logs"
fail() {
  echo "desktop_xvfb_test: FAIL: $*"
  echo "--- program output"; cat "$work/first.out" 2>/dev/null || true
  echo "--- daily log"; cat "$logs"/*.jsonl 2>/dev/null || true
  [ -n "${first:-}" ] && kill -KILL "$first" 2>/dev/null
  exit 1
}

# Every process below `pid`, each before its own children.
descendants() {
  local stat rest pid ppid _state
  for stat in /proc/[0-9]*/stat; do
    rest="$(cat "$stat" 2>/dev/null)" || continue
    pid="${rest%% *}"
    rest="${rest##*) }"
    read -r _state ppid _ <<<"$rest"
    if [ "$ppid" = "$1" ]; then
      echo "$pid"
      descendants "$pid"
    fi
  done
}

if [ -n "$window_tests" ]; then
  "$window_tests" --gtest_filter='MainWindowOnDisplay.*' >"$work/window_tests.out" 2>&1 ||
    { cat "$work/window_tests.out"; fail "the main-window tests failed"; }
  if grep -q "SKIPPED" "$work/window_tests.out" || ! grep -q "PASSED" "$work/window_tests.out"; then
    cat "$work/window_tests.out"
    fail "the main-window tests did not run on the display"
  fi
  echo "desktop_xvfb_test: main-window tests passed"
fi

if (exec 3<>/dev/tcp/127.0.0.1/4318) 2>/dev/null; then
  fail "port 4318 is already taken by another program"
fi

"$program" >"$work/first.out" 2>&1 &
first=$!

# The main window reports its page load in the daily log.
loaded=""
for _ in $(seq 1 240); do
  if ! kill -0 "$first" 2>/dev/null; then
    fail "the program ended during its start"
  fi
  loaded="$(cat "$logs"/*.jsonl 2>/dev/null | grep '"event":"window.loaded"' | head -n 1 || true)"
  [ -n "$loaded" ] && break
  sleep 0.5
done
[ -n "$loaded" ] || fail "the main window did not load the interface within 120 s"
echo "$loaded" | grep -q '"detail":"http://127.0.0.1:4318/' || fail "the main window loaded another address: $loaded"

# The boot phases, in order: from the boot trace's line when the interface finished the trace, else from the
# page-load line, which carries the phases marked so far.
boot="$(cat "$logs"/*.jsonl | grep '"event":"boot"' | head -n 1 || true)"
node -e '
  const line = JSON.parse(process.argv[1] || process.argv[2]);
  const order = ["host_setup", "runtime_verified", "service", "browser_runtime_verified", "browser_tools",
                 "memory_and_tasks", "serving", "window"];
  let last = -1;
  for (const phase of order) {
    const at = line.phases[phase];
    if (typeof at !== "number") { console.error("missing boot phase " + phase); process.exit(1); }
    if (at < last) { console.error("boot phase out of order: " + phase); process.exit(1); }
    last = at;
  }
' "$boot" "$loaded" || fail "the boot phases are not all there in order"

# A second start hands over to the running program and ends with status 0.
second_status=0
timeout 60 "$program" >"$work/second.out" 2>&1 || second_status=$?
[ "$second_status" -eq 0 ] || { cat "$work/second.out"; fail "the second start ended with status $second_status"; }
kill -0 "$first" 2>/dev/null || fail "the running program ended after the hand-over"

children="$(descendants "$first")"
echo "desktop_xvfb_test: processes of the program before its exit:" \
  $(for pid in $children; do echo "$pid($(cat /proc/"$pid"/comm 2>/dev/null || true))"; done)
kill -TERM "$first"
status=0
for _ in $(seq 1 120); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$first" 2>/dev/null; then
  fail "the program did not end within 60 s of SIGTERM"
fi
wait "$first" || status=$?
first=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -q '"event":"app.exit"' "$logs"/*.jsonl || fail "the exit was not logged"

# Its child processes (the web view's, the engine) end with it.
left=""
for _ in $(seq 1 20); do
  left=""
  for pid in $children; do
    if kill -0 "$pid" 2>/dev/null; then
      left="$left $pid($(cat /proc/"$pid"/comm 2>/dev/null || true))"
    fi
  done
  [ -z "$left" ] && break
  sleep 0.5
done
[ -z "$left" ] || fail "processes left behind:$left"

# With the port taken by another program the start stops after the phase `memory_and_tasks`, and shows no window.
node -e "require('net').createServer().listen(4318, '127.0.0.1', () => console.log('listening'))" \
  >"$work/holder.out" 2>&1 &
holder=$!
for _ in $(seq 1 40); do
  grep -q listening "$work/holder.out" 2>/dev/null && break
  sleep 0.25
done
taken_status=0
timeout 60 "$program" >"$work/taken.out" 2>&1 || taken_status=$?
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
[ "$taken_status" -eq 1 ] || fail "with the port taken the program ended with status $taken_status"
grep -q "Zolk desktop host" "$work/taken.out" || fail "with the port taken the program did not say why: $(cat "$work/taken.out")"
failed="$(cat "$logs"/*.jsonl | grep '"event":"setup.failed"' | tail -n 1)"
node -e '
  const line = JSON.parse(process.argv[1]);
  for (const phase of ["host_setup", "runtime_verified", "service", "memory_and_tasks"])
    if (typeof line.phases[phase] !== "number") { console.error("missing boot phase " + phase); process.exit(1); }
  for (const phase of ["serving", "window"])
    if (phase in line.phases) { console.error("boot phase " + phase + " was marked"); process.exit(1); }
' "$failed" || fail "with the port taken the boot phases are not those expected: $failed"

# Without a display the program still opens the core and serves the interface, and says that it shows no window.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" >"$work/headless.out" 2>&1 &
first=$!
served=""
for _ in $(seq 1 120); do
  kill -0 "$first" 2>/dev/null || fail "the program without a display ended during its start: $(cat "$work/headless.out")"
  if curl --silent --fail --max-time 2 --output /dev/null http://127.0.0.1:4318/; then
    served=1
    break
  fi
  sleep 0.5
done
[ -n "$served" ] || fail "the program without a display did not serve the interface within 60 s"
grep -q "no window can be shown" "$work/headless.out" || fail "the program without a display did not say so"
kill -TERM "$first"
status=0
wait "$first" || status=$?
first=""
[ "$status" -eq 0 ] || fail "the program without a display ended with status $status: $(cat "$work/headless.out")"

echo "desktop_xvfb_test: ok"
