#!/usr/bin/env bash
# The Windows program under a flood of strangers' read requests: quarnel.exe (or
# quarnel32.exe) started under Wine as a technician starts it, serving 162-rus.rom on
# port 69; a player (curl) fetches on the idle loader; then REQUESTS read requests, each
# from a new source port that goes silent at once, come at RATE a second; then the next
# player fetches. Prints the process's resident memory and threads at rest and at their
# most during the flood, and the players' times; fails when the program did not live
# through it or a player was not served whole. Loopback only; port 69 needs root.
# SETTLE: seconds between the flood's last request and the next player's (what the
# request port still holds is served first).
# Usage: wine_silent_flood.sh WINE QUARNEL_EXE QUARNEL_ROM_EXE [REQUESTS [RATE [SETTLE]]]
set -euo pipefail
wine=$1 quarnel_exe=$2 rom_tool=$3 requests=${4:-100000} rate=${5:-15000} settle=${6:-0}
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "port 69 needs root"
[ -n "${DISPLAY:-}" ] || skip "no X display for the window"
command -v curl >/dev/null || skip "curl is not installed"
python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", 69))' 2>/dev/null \
  || skip "UDP port 69 is in use by another program"

work=$(mktemp -d)
pid= flood_pid=
cleanup() {
  [ -n "$flood_pid" ] && kill "$flood_pid" 2>/dev/null || true
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
windows_path() { echo "Z:${1//\//\\}"; }

cp "$quarnel_exe" "$work/quarnel.exe"
head -c 4194311 /dev/urandom >"$work/payload.bin"
"$wine" "$rom_tool" pack "$(windows_path "$work/payload.bin")" "$(windows_path "$work/162-rus.rom")" \
  --model "Velmora MX-410" --firmware-version 2.17.3 --date 2026-11-20 >/dev/null

(cd "$work" && exec "$wine" quarnel.exe) </dev/null >"$work/quarnel.log" 2>&1 &
pid=$!

# The Windows process itself: the one of this session whose command line names quarnel.exe.
program_pid() {
  local candidate
  for candidate in $(pgrep -s 0 2>/dev/null || true) $pid; do
    if tr '\0' ' ' <"/proc/$candidate/cmdline" 2>/dev/null | grep -q 'quarnel\.exe'; then
      echo "$candidate"
      return
    fi
  done
  echo "$pid"
}
status_of() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

fetch() { # prints milliseconds, or fails
  local start end
  start=$(date +%s%N)
  curl -s --max-time 60 -o "$work/got.bin" "tftp://127.0.0.1/firmware.img" || return 1
  end=$(date +%s%N)
  cmp -s "$work/payload.bin" "$work/got.bin" || return 1
  echo $(((end - start) / 1000000))
}

served=0
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/quarnel.log"; echo "quarnel.exe ended on its own"; exit 1; }
  if fetch >/dev/null; then served=1; break; fi
  sleep 0.5
done
[ "$served" -eq 1 ] || { echo "no answer on port 69 within a minute"; exit 1; }
idle_ms=$(fetch) || { echo "the idle player was not served whole"; exit 1; }
program=$(program_pid)
rest_kib=$(status_of "$program" VmRSS) rest_threads=$(status_of "$program" Threads)

python3 - "$requests" "$rate" <<'EOF' &
import socket, sys, time
count, rate = int(sys.argv[1]), int(sys.argv[2])
request = b"\0\1pxelinux.0\0octet\0"
start = time.monotonic()
for i in range(count):
    if rate > 0:
        delay = start + i / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(request, ("127.0.0.1", 69))
    s.close()
EOF
flood_pid=$!
most_kib=$rest_kib most_threads=$rest_threads
while kill -0 "$flood_pid" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { echo "quarnel.exe DIED during the flood"; exit 1; }
  kib=$(status_of "$program" VmRSS) threads=$(status_of "$program" Threads)
  [ "${kib:-0}" -gt "$most_kib" ] && most_kib=$kib
  [ "${threads:-0}" -gt "$most_threads" ] && most_threads=$threads
  sleep 0.2
done
wait "$flood_pid" || true
flood_pid=
kill -0 "$pid" 2>/dev/null || { echo "quarnel.exe DIED during the flood"; exit 1; }
sleep "$settle"
after_ms=$(fetch) || { echo "the player after the flood was NOT served whole"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "quarnel.exe DIED after the flood"; exit 1; }
echo "$(basename "$quarnel_exe") under Wine, $requests silent read requests from new source ports at $rate a second:"
echo "  resident memory: at rest $((rest_kib / 1024)) MiB, most during the flood $((most_kib / 1024)) MiB," \
  "peak $(($(status_of "$program" VmHWM) / 1024)) MiB"
echo "  threads: at rest $rest_threads, most during the flood $most_threads"
echo "  player (4 MiB): idle $idle_ms ms, $settle s after the flood $after_ms ms; served whole, the program alive"
