#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan into build-fuzz/ and runs
# each for a bounded time, one after the other (the machine is shared: one core each).
# Inputs that crash, hang or run out of memory are copied into fuzz/corpus/<target>/,
# so that the replay tests of the ordinary build rerun them from then on.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#        (default 240 s; targets: request_parser transfer_loop rom_image)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-240}
shift || true
targets=("${@:-request_parser transfer_loop rom_image}")
read -r -a targets <<<"${targets[*]}"
build_dir=build-fuzz

bash scripts/setup.sh fuzz
source scripts/ccache-env.sh
# Coverage for libFuzzer in every library, not only in the targets.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNEL_SANITIZE=address -DQUARNEL_FUZZ_ENGINE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_TESTS=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel 2 --target "${targets[@]/#/fuzz_}"

declare -A max_len=([request_parser]=8193 [transfer_loop]=4096 [rom_image]=262144)
status=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  # Earlier findings are in fuzz/corpus already; only this run's are news.
  rm -f "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/leak-*
  echo "== $target: ${seconds} s"
  start=$(date +%s)
  set +e
  "$build_dir/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" \
    -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" 2>"$artifacts/log.txt"
  rc=$?
  set -e
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$artifacts/log.txt" || true
  echo "   exit $rc after $(( $(date +%s) - start )) s; log: $artifacts/log.txt"
  for found in "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/leak-*; do
    [ -e "$found" ] || continue
    cp "$found" "fuzz/corpus/$target/"
    echo "   kept $(basename "$found") in fuzz/corpus/$target/"
    status=1
  done
  [ "$rc" -eq 0 ] || status=1
done
exit $status
