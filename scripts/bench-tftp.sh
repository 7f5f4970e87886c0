#!/usr/bin/env bash
# Loopback TFTP benchmarks, each printing its figures side by side with its peers':
#   floor       turnaround per block, as a lock-step client sees it, of our server serving
#               a packed 8 MiB image, of a bare peer that only blocks in recvfrom and
#               answers (the floor), and of tftpd-hpa serving the raw payload; as ratios
#               to the floor, with client and server on one CPU and on two
#   throughput  64 MiB from our server and from tftpd-hpa: throughput, CPU time and the
#               server-side turnaround per block
#   players     1, 4 and 8 lock-step players at once, unpinned: whole-transfer time and
#               MB/s of our server serving a level-9 image as the window does, against
#               tftpd-hpa serving the raw payload, and their ratio
# Usage: scripts/bench-tftp.sh [floor|throughput|players] [options of that part]
#        (no part: all three, each given the options; build folder: build-bench/)
#   floor:      [--mib 8] [--runs 5] [--blksizes 512,1468] [--cpus one|two|both] [--kind window|inline]
#   throughput: [--mib 64] [--runs 3] [--blksizes 512,1468,8192,65464] [--cpus one|two|both]
#   players:    [--mib 8] [--runs 7] [--blksizes 1468] [--players 1,4,8] [--kind window[,inline][,plain][,packed][,unchecked]]
# Needs root or a user that may run in.tftpd on a high loopback port; starts every server
# itself, stops each by its process id and leaves nothing listening. The in.tftpd run is
# tftpd-hpa's own (QUARNEL_TFTPD_HPA names another), never another daemon's program of
# that name, such as atftpd's.
set -euo pipefail
cd "$(dirname "$0")/.."

part=all
case "${1:-}" in
  floor | throughput | players) part=$1; shift ;;
esac

bash scripts/setup.sh bench
source scripts/ccache-env.sh
build_dir=${QUARNEL_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target quarnel_bench_tftp quarnel_bench_tftp_server quarnel_turnaround \
  quarnel_bench_floor quarnel_floor_peer quarnel_lockstep_client quarnel_bench_players

# tftpd-hpa's in.tftpd: the one its package installed (where another package has diverted
# that name, the diverted file), else one on the usual paths that says it is tftp-hpa.
find_tftpd_hpa() {
  local candidates=() file
  if [ -n "${QUARNEL_TFTPD_HPA:-}" ]; then
    candidates+=("$QUARNEL_TFTPD_HPA")
  else
    if command -v dpkg >/dev/null 2>&1; then
      while IFS= read -r file; do
        candidates+=("$(dpkg-divert --truename "$file" 2>/dev/null || echo "$file")")
      done < <(dpkg -L tftpd-hpa 2>/dev/null | grep -E '/in\.tftpd$' || true)
    fi
    candidates+=(/usr/sbin/in.tftpd /usr/bin/in.tftpd)
    file=$(command -v in.tftpd 2>/dev/null || true)
    [ -n "$file" ] && candidates+=("$file")
  fi
  for file in "${candidates[@]}"; do
    if [ -x "$file" ] && "$file" -V 2>&1 | grep -q 'tftp-hpa'; then
      echo "$file"
      return 0
    fi
  done
  echo "scripts/bench-tftp.sh: tftpd-hpa's in.tftpd not found (tried: ${candidates[*]:-nothing});" \
    "another daemon's in.tftpd takes none of its options" >&2
  return 1
}
QUARNEL_TFTPD_HPA=$(find_tftpd_hpa)
export QUARNEL_TFTPD_HPA

work=$(mktemp -d /tmp/quarnel-bench-tftp.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin="$build_dir/bench/tftp"
if [ "$part" = all ] || [ "$part" = floor ]; then
  mkdir "$work/floor"
  "$bin/quarnel_bench_floor" --server "$bin/quarnel_bench_tftp_server" --floor "$bin/quarnel_floor_peer" \
    --client "$bin/quarnel_lockstep_client" --work "$work/floor" "$@"
fi
if [ "$part" = all ] || [ "$part" = throughput ]; then
  [ "$part" = all ] && echo
  mkdir "$work/throughput"
  "$bin/quarnel_bench_tftp" --server "$bin/quarnel_bench_tftp_server" --shim "$bin/libquarnel_turnaround.so" \
    --work "$work/throughput" "$@"
fi
if [ "$part" = all ] || [ "$part" = players ]; then
  [ "$part" = all ] && echo
  mkdir "$work/players"
  "$bin/quarnel_bench_players" --server "$bin/quarnel_bench_tftp_server" --client "$bin/quarnel_lockstep_client" \
    --work "$work/players" "$@"
fi
