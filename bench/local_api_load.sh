#!/usr/bin/env bash
# Load on the local API over loopback, with wrk, against zolk_serve_core (the real core and local server with the
# fake engine) built optimised: GET /api/bootstrap over a store of 1,000 chats and one cheap guarded read, each
# with p50/p99 latency and requests per second, over one connection and over many; the program's cold start to
# serving (over a fresh data folder and over the seeded one reopened); its resident memory after start and after
# the load. Not run by CI.
#
#   bench/local_api_load.sh                    # builds build/serve-release, then measures
#   ZOLK_SERVE_CORE=path bench/local_api_load.sh   # measures that program instead
#
# Settings (environment): CHATS (1000), DURATION (10s), THREADS (2), CONNECTIONS (16), CHEAP_PATH (/api/v2/update),
# STARTS (5 cold starts per kind).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
chats="${CHATS:-1000}"
duration="${DURATION:-10s}"
threads="${THREADS:-2}"
connections="${CONNECTIONS:-16}"
cheap_path="${CHEAP_PATH:-/api/v2/update}"
starts="${STARTS:-5}"

for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "local_api_load: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

program="${ZOLK_SERVE_CORE:-}"
if [ -z "$program" ]; then
  # The program lives beside the fake engine, which only the test configuration builds: an optimised build of
  # that configuration, of these two targets alone.
  build="$root/build/serve-release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOLK_BUILD_TESTS=ON -DZOLK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target zolk_serve_core zolk_fake_engine >/dev/null
  program="$build/tools/serve-core/zolk_serve_core"
fi

work="$(mktemp -d /tmp/zolk-load.XXXXXX)"
server_pid=""
feeder_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  if [ -n "$feeder_pid" ]; then
    kill "$feeder_pid" 2>/dev/null || true
    wait "$feeder_pid" 2>/dev/null || true
    feeder_pid=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# Starts the program over `data` with the further arguments; sets server_pid, port and start_us (microseconds from
# the start to the "port=" line). Standard input is a pipe held open by a sleeping feeder, so the program serves
# until it is stopped.
start_server() {
  local data="$1"; shift
  local out="$work/out.$RANDOM"
  mkfifo "$work/stdin.fifo.$$" 2>/dev/null || true
  sleep infinity > "$work/stdin.fifo.$$" &
  feeder_pid=$!
  local started; started=$(now_ns)
  "$program" "--data=$data" "$@" < "$work/stdin.fifo.$$" > "$out" 2> "$work/stderr.log" &
  server_pid=$!
  local waited=0
  until grep -q '^port=' "$out" 2>/dev/null; do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "local_api_load: zolk_serve_core ended before serving:" >&2
      cat "$work/stderr.log" >&2
      exit 1
    fi
    sleep 0.002
    waited=$((waited + 1))
    if [ "$waited" -gt 30000 ]; then echo "local_api_load: no port after 60 s" >&2; exit 1; fi
  done
  local ready; ready=$(now_ns)
  port="$(sed -n 's/^port=//p' "$out")"
  start_us=$(( (ready - started) / 1000 ))
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

us_to_ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }

echo "program: $program"
echo "chats seeded: $chats; wrk: $threads threads, $connections connections, $duration per route"
echo

# Cold start over a fresh data folder (stores created) and over the seeded folder reopened.
fresh_starts=()
reopen_starts=()
seeded="$work/seeded"
for i in $(seq 1 "$starts"); do
  start_server "$work/fresh-$i"
  fresh_starts+=("$start_us")
  stop_server
done
start_server "$seeded" "--chats=$chats"
stop_server
for i in $(seq 1 "$starts"); do
  start_server "$seeded"
  reopen_starts+=("$start_us")
  stop_server
done
echo "cold start to serving, fresh data folder: median $(us_to_ms "$(printf '%s\n' "${fresh_starts[@]}" | median)") ms" \
  "(runs, µs: ${fresh_starts[*]})"
echo "cold start to serving, $chats chats reopened: median $(us_to_ms "$(printf '%s\n' "${reopen_starts[@]}" | median)") ms" \
  "(runs, µs: ${reopen_starts[*]})"

# The load run, over the seeded folder.
start_server "$seeded"
sleep 1  # the engine's warm-up probe settles
echo "resident memory 1 s after start: $(rss_kib "$server_pid") KiB"

host="127.0.0.1:$port"
cookie="$(curl -s -D - -o /dev/null -H "Host: $host" "http://$host/api/bootstrap" |
  sed -n 's/^[Ss]et-[Cc]ookie: \(zolk_session=[^;]*\).*/\1/p' | tr -d '\r')"
if [ -z "$cookie" ]; then
  echo "local_api_load: the bootstrap set no session cookie" >&2
  exit 1
fi

load() {
  local path="$1"
  local status
  status="$(curl -s -o "$work/body" -w '%{http_code}' -H "Host: $host" -H "Cookie: $cookie" "http://$host$path")"
  if [ "$status" != "200" ]; then
    echo "GET $path: answers $status, not measured ($(head -c 200 "$work/body"))"
    return
  fi
  echo "GET $path ($(wc -c < "$work/body") bytes):"
  # One connection, as the interface asks (one request at a time), then the load of many.
  local pass
  for pass in "1 1" "$threads $connections"; do
    set -- $pass
    ZOLK_HOST="$host" ZOLK_COOKIE="$cookie" wrk -t "$1" -c "$2" -d "$duration" --latency \
      -s "$root/bench/local_api_load.lua" "http://$host$path" > "$work/wrk.txt"
    grep '^summary ' "$work/wrk.txt" | sed "s/^summary /  connections=$2 /"
  done
}

load /api/bootstrap
load "$cheap_path"
echo "resident memory after the load: $(rss_kib "$server_pid") KiB (peak $(hwm_kib "$server_pid") KiB)"
