#!/usr/bin/env bash
# The built loader started as a technician starts it: --version and --help print and
# end without a window, no display gives the clear lines and a non-zero exit instead of
# Qt's abort, and a second copy hands over to the first and ends. The copies run on
# Qt's offscreen platform with a runtime folder, home and settings of the test's own, in
# a network namespace of their own, so that the port 69 they bind is not this machine's.
# Usage: loader_start_test.sh LOADER VERSION_TEXT
set -euo pipefail

loader=$1 version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-start.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "loader start: FAIL: $*" >&2
  exit 1
}

# A bare environment: no display, no platform, the test's own home.
bare=(env -i PATH=/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8)
mkdir -p "$scratch/home"

# ---- --version and --help: no display is needed, so none is opened ----
out=$("${bare[@]}" timeout 20 "$loader" --version) || fail "--version exited $?"
[[ "$out" =~ ^quarnel\ ${version}\ \(commit\ [^\)]+\)$ ]] || fail "--version printed: $out"
out=$("${bare[@]}" timeout 20 "$loader" --help) || fail "--help exited $?"
grep -q '^Usage: quarnel' <<<"$out" || fail "--help printed: $out"
grep -q '^Использование: quarnel' <<<"$out" || fail "--help has no Russian usage: $out"

# ---- no display: the clear lines, exit 1, no abort ----
for display in "" ":$((6000 + $$ % 1000))"; do
  status=0
  "${bare[@]}" DISPLAY="$display" timeout 20 "$loader" >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 1 ] || fail "without a display (DISPLAY='$display') the loader exited $status: $(cat "$scratch/err")"
  grep -q 'нет графического рабочего стола' "$scratch/err" || fail "no Russian line: $(cat "$scratch/err")"
  grep -q 'no graphical desktop' "$scratch/err" || fail "no English line: $(cat "$scratch/err")"
  ! grep -qi 'platform plugin' "$scratch/err" || fail "Qt's own message came through: $(cat "$scratch/err")"
done
echo "loader start: --version, --help and the missing display are as expected"

# ---- one copy per session ----
in_own_network=()
if [ "$(id -u)" -eq 0 ]; then
  unshare -n true 2>/dev/null || { echo "loader start: no network namespace for root's copies; skipped"; exit 77; }
  in_own_network=(unshare -n)
fi
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
session=("${bare[@]}" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" QT_QPA_PLATFORM=offscreen)
# shellcheck disable=SC2016 # expanded by the inner shell
"${in_own_network[@]}" bash -c '
  set -euo pipefail
  scratch=$1 loader=$2; shift 2
  "$@" "$loader" >"$scratch/first.log" 2>&1 &
  first=$!
  stop_first() { kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; }
  trap stop_first EXIT
  for _ in $(seq 200); do
    [ -S "$scratch/runtime/quarnel.socket" ] && break
    kill -0 "$first" 2>/dev/null || { echo "the first copy ended: $(cat "$scratch/first.log")" >&2; exit 1; }
    sleep 0.05
  done
  [ -S "$scratch/runtime/quarnel.socket" ] || { echo "the first copy made no socket within 10 s" >&2; exit 1; }
  status=0
  "$@" timeout 30 "$loader" >"$scratch/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "the second copy exited $status: $(cat "$scratch/second.log")" >&2; exit 1; }
  grep -q "brought to the front" "$scratch/second.log" || { echo "the second copy said: $(cat "$scratch/second.log")" >&2; exit 1; }
  kill -0 "$first" 2>/dev/null || { echo "the first copy ended with the second" >&2; exit 1; }
' quarnel-copies "$scratch" "$loader" "${session[@]}" || fail "one copy per session"
echo "loader start: a second copy brought the first to the front and ended; the first runs on"
