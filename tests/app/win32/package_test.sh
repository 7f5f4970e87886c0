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
echo "quarnel package test: passed"
