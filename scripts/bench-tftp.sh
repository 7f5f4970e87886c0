#!/usr/bin/env bash
# Loopback TFTP benchmarks, each printing its figures side by side with its peers':
#   floor       turnaround per block, as a lock-step client sees it, of our server serving
#               a packed 8 MiB image, of a bare peer that only blocks in recvfrom and
#               answers (the floor), and of tftpd-hpa serving the raw payload; as ratios
#               to the floor, with client and server on one CPU and on two
#   throughput  64 MiB from our server and from tftpd-hpa: throughput, CPU time and the
#               server-side turnaround per block
# Usage: scripts/bench-tftp.sh [floor|throughput] [options of that part]
#        (no part: both, each given the options; build folder: build-bench/)
#   floor:      [--mib 8] [--runs 5] [--blksizes 512,1468] [--cpus one|two|both]
#   throughput: [--mib 64] [--runs 3] [--blksizes 512,1468,8192,65464] [--cpus one|two|both]
# Needs root or a user that may run in.tftpd on a high loopback port; starts every server
# itself, stops each by its process id and leaves nothing listening.
set -euo pipefail
cd "$(dirname "$0")/.."

part=all
case "${1:-}" in
  floor | throughput) part=$1; shift ;;
esac

bash scripts/setup.sh bench
source scripts/ccache-env.sh
build_dir=${QUARNEL_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target quarnel_bench_tftp quarnel_bench_tftp_server quarnel_turnaround \
  quarnel_bench_floor quarnel_floor_peer quarnel_lockstep_client

work=$(mktemp -d /tmp/quarnel-bench-tftp.XXXXXX)
trap 'rm -rf "$work"' EXIT
bin="$build_dir/bench/tftp"
if [ "$part" != throughput ]; then
  mkdir "$work/floor"
  "$bin/quarnel_bench_floor" --server "$bin/quarnel_bench_tftp_server" --floor "$bin/quarnel_floor_peer" \
    --client "$bin/quarnel_lockstep_client" --work "$work/floor" "$@"
fi
if [ "$part" != floor ]; then
  [ "$part" = all ] && echo
  mkdir "$work/throughput"
  "$bin/quarnel_bench_tftp" --server "$bin/quarnel_bench_tftp_server" --shim "$bin/libquarnel_turnaround.so" \
    --work "$work/throughput" "$@"
fi
