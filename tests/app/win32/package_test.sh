#!/usr/bin/env bash
# The downloaded package, as a technician uses it: unpacked into an empty folder, the
# image put beside the program, the program started from there under Wine. A helper
# (quarnel_window_probe.exe) reads the window's log, clicks "Справка" and "Выход" and
# times the start-up. Port 69 needs root under Wine; without root or a display: skipped.
# Usage: package_test.sh ZIP PROBE_EXE WINE [PROGRAM ROM_TOOL]
#   PROGRAM, ROM_TOOL  which of the zip's programs to start: quarnel.exe and quarnel-rom.exe
#                      (64-bit, the default) or quarnel32.exe and quarnel-rom32.exe (32-bit)
set -euo pipefail
zip=$1 probe=$2 wine=$3 program=${4:-quarnel.exe} rom_tool=${5:-quarnel-rom.exe}
skip() { echo "quarnel package test SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "the program serves on port 69, which needs root"
[ -n "${DISPLAY:-}" ] || skip "no X display for the window"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m zipfile -e "$zip" "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || { echo "the zip holds more than its one folder"; exit 1; }
for file in quarnel.exe quarnel-rom.exe quarnel32.exe quarnel-rom32.exe quarnel.mht ПРОЧТИ.txt README-RU.txt; do
  [ -s "$folder/$file" ] || { echo "missing in the package: $file"; exit 1; }
done
# The 64-bit and the 32-bit programs by their PE headers: a swap would leave 32-bit
# Windows with no program that starts.
python3 - "$folder" <<'PY'
import os, struct, sys
machines = {"quarnel.exe": 0x8664, "quarnel-rom.exe": 0x8664, "quarnel32.exe": 0x14C, "quarnel-rom32.exe": 0x14C}
for name, machine in machines.items():
    data = open(os.path.join(sys.argv[1], name), "rb").read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", f"{name}: no PE header"
    found = struct.unpack_from("<H", data, pe + 4)[0]
    assert found == machine, f"{name}: machine {found:#x}, expected {machine:#x}"
PY
cmp "$folder/ПРОЧТИ.txt" "$folder/README-RU.txt" || { echo "README-RU.txt is not a copy of ПРОЧТИ.txt"; exit 1; }
python3 - "$folder/ПРОЧТИ.txt" "$(basename "$folder")" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
folder = sys.argv[2]
assert data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte order mark"
text = data[3:].decode("utf-8")
assert "\n" not in text.replace("\r\n", ""), "a line break other than CR LF"
flat = " ".join(text.split())
# What a technician needs before the first start, each point by a phrase of its own.
needed = {
    "the image beside the program": "162-rus.rom",
    "which program to start on 64-bit Windows": "quarnel.exe",
    "which program to start on 32-bit Windows": "quarnel32.exe",
    "the cable straight to the player": "кабел",
    "the address line in the log": "IP адрес этого компьютера",
    "the address button": "«IP адрес»",
    "the firewall's public networks": "Общедоступные (общественные) сети",
    "the firewall's rules console": "wf.msc",
    "the automatic address back after flashing": "автоматически",
    "the line of a broken transfer": "Загрузка прервана",
    "the line of a finished transfer": "Прошивка залита в плеер, подождите 3-5 минут ...",
    "the unpacked folder as in the examples": f"C:\\{folder}",
    "SmartScreen's prompt": "SmartScreen",
}
missing = [f"{why} ({phrase!r})" for why, phrase in needed.items() if phrase not in flat]
assert not missing, "ПРОЧТИ.txt lacks: " + "; ".join(missing)
assert "на Windows" not in flat, "«на Windows»: the texts say «в Windows»"
PY

windows_path() { echo "Z:${1//\//\\}"; }
head -c 100003 /dev/urandom >"$work/payload.bin"
"$wine" "$folder/$rom_tool" pack "$(windows_path "$work/payload.bin")" "$(windows_path "$folder/162-rus.rom")" \
  --model "Velmora MX-410" --firmware-version 2.17.3 >/dev/null

# Twice: the first start may still warm the prefix; the second is the one an operator sees.
for run in 1 2; do
  status=0
  "$wine" "$probe" "$(windows_path "$folder/$program")" </dev/null >"$work/probe.log" 2>&1 || status=$?
  cat "$work/probe.log" | grep -v '^[-|]' | sed "s/^/quarnel package test (start $run): /" | grep -E 'ok:|FAIL|startup_ms|message box' || true
  [ "$status" -eq 3 ] && skip "port 69 could not be bound (in use by another program?)"
  [ "$status" -eq 0 ] || { cat "$work/probe.log"; exit 1; }
done

# The programs name their version and commit, to a redirected output, with no window.
for exe in "$program" "$rom_tool"; do
  said=$(timeout 60 "$wine" "$folder/$exe" --version </dev/null 2>/dev/null | tr -d '\r')
  [[ "$said" =~ ^quarnel(-rom)?\ [0-9][^\ ]*.*\(commit\ [^\)]+\)$ ]] || { echo "$exe --version printed: $said"; exit 1; }
  echo "quarnel package test: $exe --version: $said"
done

# The checksum file beside the zip names it and matches it.
sums="$(dirname "$zip")/SHA256SUMS"
[ -f "$sums" ] || { echo "no SHA256SUMS beside $zip"; exit 1; }
(cd "$(dirname "$zip")" && grep -F " $(basename "$zip")" SHA256SUMS | sha256sum --check --quiet -) \
  || { echo "SHA256SUMS does not match $zip"; exit 1; }
echo "quarnel package test: SHA256SUMS matches $(basename "$zip")"

# One copy at a time: a second start while the first runs brings the first to the front
# and ends; the first runs on. The first window is looked for on the virtual display.
if command -v xwininfo >/dev/null; then
  caption="Загрузчик прошивок формата rom и bin"
  "$wine" "$folder/$program" </dev/null >/dev/null 2>&1 &
  first=$!
  stop_first() { kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; }
  trap 'stop_first; rm -rf "$work"' EXIT
  for _ in $(seq 300); do
    xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\"" && break
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
  done
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\"" || { echo "the first copy showed no window within 30 s"; exit 1; }
  status=0
  timeout 60 "$wine" "$folder/$program" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "the second copy exited $status instead of showing the first"; exit 1; }
  kill -0 "$first" 2>/dev/null || { echo "the first copy ended with the second"; exit 1; }
  stop_first
  echo "quarnel package test: a second start of $program ended at once and the first ran on"
fi
echo "quarnel package test: passed"
