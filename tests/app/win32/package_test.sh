#!/usr/bin/env bash
# The downloaded package, as a technician uses it: unpacked into an empty folder, the
# image put beside the program, the program started from there under Wine. A helper
# (quarnel_window_probe.exe) reads the window's log, clicks "Справка" and "Выход" and
# times the start-up. Port 69 needs root under Wine; without root or a display: skipped.
# Usage: package_test.sh ZIP PROBE_EXE WINE
set -euo pipefail
zip=$1 probe=$2 wine=$3
skip() { echo "quarnel package test SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "the program serves on port 69, which needs root"
[ -n "${DISPLAY:-}" ] || skip "no X display for the window"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m zipfile -e "$zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || { echo "the zip holds more than its one folder"; exit 1; }
for file in quarnel.exe quarnel-rom.exe quarnel.mht ПРОЧТИ.txt; do
  [ -s "$folder/$file" ] || { echo "missing in the package: $file"; exit 1; }
done
python3 - "$folder/ПРОЧТИ.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte order mark"
text = data[3:].decode("utf-8")
assert "\n" not in text.replace("\r\n", ""), "a line break other than CR LF"
assert "162-rus.rom" in text and "администратор" in text and "брандмауэр" in text
PY

windows_path() { echo "Z:${1//\//\\}"; }
head -c 100003 /dev/urandom >"$work/payload.bin"
"$wine" "$folder/quarnel-rom.exe" pack "$(windows_path "$work/payload.bin")" "$(windows_path "$folder/162-rus.rom")" \
  --model "Velmora MX-410" --firmware-version 2.17.3 >/dev/null

# Twice: the first start may still warm the prefix; the second is the one an operator sees.
for run in 1 2; do
  status=0
  "$wine" "$probe" "$(windows_path "$folder/quarnel.exe")" </dev/null >"$work/probe.log" 2>&1 || status=$?
  cat "$work/probe.log" | grep -v '^[-|]' | sed "s/^/quarnel package test (start $run): /" | grep -E 'ok:|FAIL|startup_ms|message box' || true
  [ "$status" -eq 3 ] && skip "port 69 could not be bound (in use by another program?)"
  [ "$status" -eq 0 ] || { cat "$work/probe.log"; exit 1; }
done
echo "quarnel package test: passed"
