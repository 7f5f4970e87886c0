#!/usr/bin/env bash
# Serves the same 64 MiB from quarnel's TFTP server and from tftpd-hpa on loopback and
# prints throughput, CPU time and turnaround per block side by side.
# Usage: scripts/bench-tftp.sh [--mib N] [--runs N]     (build folder: build-bench/)
# Needs root or a user that may run in.tftpd on a high loopback port; starts every server
# itself, stops each by its process id and leaves nothing listening.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh bench
build_dir=${QUARNEL_BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target quarnel_bench_tftp quarnel_bench_tftp_server quarnel_turnaround -j2

work=$(mktemp -d /tmp/quarnel-bench-tftp.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build_dir/bench/tftp/quarnel_bench_tftp" \
  --server "$build_dir/bench/tftp/quarnel_bench_tftp_server" \
  --shim "$build_dir/bench/tftp/libquarnel_turnaround.so" \
  --work "$work" "$@"
