#!/usr/bin/env bash
# The program as a technician runs it: quarnel.exe started under Wine in a folder of its
# own with 162-rus.rom beside it, serving on port 69 with no further step, and a player
# (Linux curl) fetching from 127.0.0.1 under any file name: it gets the image's payload,
# byte for byte. Port 69 needs root; without root, a display or curl the test is skipped.
# Usage: technician_fetch.sh WINE QUARNEL_EXE QUARNEL_ROM_EXE
set -euo pipefail
wine=$1 quarnel_exe=$2 rom_tool=$3
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "port 69 needs root"
[ -n "${DISPLAY:-}" ] || skip "no X display for the window (scripts/test-windows.sh starts Xvfb)"
command -v curl >/dev/null || skip "curl is not installed"
python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", 69))' 2>/dev/null \
  || skip "UDP port 69 is in use by another program"

work=$(mktemp -d)
pid=
cleanup() {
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
head -c 300007 /dev/urandom >"$work/payload.bin"
"$wine" "$rom_tool" pack "$(windows_path "$work/payload.bin")" "$(windows_path "$work/162-rus.rom")" \
  --model "Velmora MX-410" --firmware-version 2.17.3 --date 2026-11-20 >/dev/null

(cd "$work" && exec "$wine" quarnel.exe) </dev/null >"$work/quarnel.log" 2>&1 &
pid=$!

# The window comes up and starts serving by itself; a player asks until it is answered.
fetched=0
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/quarnel.log"; echo "quarnel.exe ended on its own"; exit 1; }
  if curl -s --max-time 20 -o "$work/got.bin" "tftp://127.0.0.1/firmware.img" && [ -s "$work/got.bin" ]; then
    fetched=1
    break
  fi
  sleep 0.5
done
[ "$fetched" -eq 1 ] || { echo "no answer on port 69 within a minute"; exit 1; }
cmp "$work/payload.bin" "$work/got.bin"
# Any name gives the same image: the player's request is not a path on this computer.
curl -s --max-time 20 -o "$work/again.bin" "tftp://127.0.0.1/no/such/file.bin"
cmp "$work/payload.bin" "$work/again.bin"
echo "quarnel.exe served $(stat -c %s "$work/got.bin") bytes twice, byte for byte"
