#!/usr/bin/env bash
# The flash journal end to end, with the real loader on a real link: a private network
# namespace of the script's own holds the loader (offscreen) on 198.18.0.1; players in
# namespaces of their own, each behind a veth pair with a hardware address of its own,
# all with the same address 198.18.0.2 as real players have, fetch with tftp-hpa. One
# fetches whole, one breaks off; then the loader is killed with SIGKILL in the middle of
# a transfer and started again. The journal must hold both rows with the far ends'
# hardware addresses, the image's version and SHA-256 and the bytes, and read whole in
# Python's csv module after the kill. Nothing of this machine's own network is touched.
# Usage: flash_journal_on_a_link.sh <quarnel> <quarnel-rom>   (as root; exit 77: cannot)
set -euo pipefail

if [ "${QUARNEL_IN_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces"; exit 77; }
  command -v python3 >/dev/null || { echo "needs python3"; exit 77; }
  unshare -n true 2>/dev/null || { echo "this system refuses a new network namespace"; exit 77; }
  exec env QUARNEL_IN_NAMESPACE=1 unshare -n bash "$0" "$@"
fi

loader=$(readlink -f "$1")
rom_tool=$(readlink -f "$2")
work=$(mktemp -d /tmp/quarnel-journal-link.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the condition $2 (evaluated anew each time).
wait_for() {
  local tenths=$1 i=0
  until eval "$2"; do
    i=$((i + 1))
    [ "$i" -lt "$tenths" ] || return 1
    sleep 0.1
  done
}

ip link set lo up
ip link add qbr type bridge
ip addr add 198.18.0.1/24 dev qbr
ip link set qbr up

# A player: a namespace of its own, its port on the bridge, the players' address and
# the given hardware address.
player() {
  local name=$1 mac=$2 pid
  unshare -n sleep 600 >/dev/null 2>&1 &
  pid=$!
  wait_for 50 '[ "$(readlink /proc/$pid/ns/net)" != "$(readlink /proc/self/ns/net)" ]' || return 1
  ip link add "q$name" type veth peer name eth0 netns "$pid"
  ip link set "q$name" master qbr up
  nsenter -t "$pid" -n sh -c "ip link set lo up && ip link set eth0 address $mac &&
    ip addr add 198.18.0.2/24 dev eth0 && ip link set eth0 up"
  echo "$pid"
}

mkdir -p "$work/program" "$work/data"
cp "$loader" "$work/program/quarnel"
head -c $((32 * 1024 * 1024)) /dev/urandom > "$work/payload"
"$rom_tool" pack "$work/payload" "$work/program/162-rus.rom" --model "Велмора MX-410" --firmware-version "162-rus" \
  --date 2026-11-20 --level 1 >/dev/null
expected_sha=$(sha256sum "$work/payload" | cut -d' ' -f1)
payload_bytes=$(stat -c %s "$work/payload")

image_open() { ls -l "/proc/$loader_pid/fd" 2>/dev/null | grep -q '162-rus.rom'; }
image_closed() { ! image_open; }
start_loader() {
  XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen "$work/program/quarnel" >>"$work/loader.log" 2>&1 &
  loader_pid=$!
  pids+=("$loader_pid")
  wait_for 600 "ss -uln | grep -q ':69 '"
  # The image's check holds the file while it reads it whole: a row's digest is the
  # check's, so the players come once it has let the file go.
  wait_for 50 image_open || true
  wait_for 600 image_closed
}

journal() { ls "$work/data/quarnel/"quarnel-*.csv; }
rows() { python3 - "$(journal)" <<'PY'
import csv, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';'))
assert all(len(r) == 18 for r in rows), [len(r) for r in rows]
print(len(rows) - 1)
PY
}

start_loader
wait_for 100 '[ "$(rows 2>/dev/null || echo -1)" -ge 0 ]'

whole=$(player whole 02:00:00:00:00:0a)
pids+=("$whole")
nsenter -t "$whole" -n tftp -m binary 198.18.0.1 -c get any-name.img "$work/whole.bin"
cmp "$work/whole.bin" "$work/payload"
wait_for 100 '[ "$(rows)" -ge 1 ]'
kill -KILL "$whole"

broken=$(player broken 02:00:00:00:00:0b)
pids+=("$broken")
nsenter -t "$broken" -n tftp -m binary 198.18.0.1 -c get any-name.img "$work/broken.bin" &
client=$!
wait_for 100 '[ -s "$work/broken.bin" ]'
kill -KILL "$client"
# The loader gives up on the silent player 40.5 s after its last word, as for a player
# switched off in the middle.
wait_for 600 '[ "$(rows 2>/dev/null || echo 0)" -ge 2 ]'

killed=$(player killed 02:00:00:00:00:0c)
pids+=("$killed")
nsenter -t "$killed" -n tftp -m binary 198.18.0.1 -c get any-name.img "$work/killed.bin" &
client=$!
wait_for 100 '[ -s "$work/killed.bin" ]'
kill -KILL "$loader_pid"
kill -KILL "$client" 2>/dev/null || true
wait "$loader_pid" 2>/dev/null || true
echo "after SIGKILL mid-transfer: $(rows) rows, every one whole"
# What a power cut in the middle of a row's writing would leave: half a row, its quote open.
printf '2027-01-04 10:00:00+03:00;1,0;198.18.0.2;"half a na' >>"$(journal)"
start_loader
wait_for 100 '[ "$(tail -c 2 "$(journal)" | od -An -c | tr -d " ")" = "\\r\\n" ]'
wait_for 100 '[ "$(rows 2>/dev/null || echo 0)" -ge 2 ]'

echo "journal: $(journal)"
python3 - "$(journal)" "$expected_sha" "$payload_bytes" <<'PY'
import csv, sys
path, sha, size = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';'))
head, body = rows[0], rows[1:]
for row in body:
    print(' | '.join(row))
assert len(body) == 2, len(body)
whole, broken = body
col = {name: i for i, name in enumerate(head)}
def get(row, name): return row[col[name]]
assert get(whole, 'MAC плеера') == '02:00:00:00:00:0a', whole
assert get(broken, 'MAC плеера') == '02:00:00:00:00:0b', broken
for row in body:
    assert get(row, 'IP плеера') == '198.18.0.2', row
    assert get(row, 'Подключение') == 'qbr', row
    assert get(row, 'Версия прошивки') == '162-rus', row
    assert get(row, 'SHA-256') == sha, row
    assert get(row, 'Всего, байт') == size, row
assert get(whole, 'Итог') == 'целиком' and get(whole, 'Передано, байт') == size, whole
assert get(broken, 'Итог') == 'прервана' and 0 < int(get(broken, 'Передано, байт')) < int(size), broken
assert get(broken, 'Причина') == 'плеер перестал отвечать', broken
print('ok: both rows whole, the killed transfer left no row and no fragment')
PY
