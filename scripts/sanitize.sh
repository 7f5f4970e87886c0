#!/usr/bin/env bash
# Builds everything with a sanitizer in a build folder of its own and runs the whole
# test suite under it, then prints how long the suite took.
# Usage: scripts/sanitize.sh address   (AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/)
#        scripts/sanitize.sh thread    (ThreadSanitizer, build-tsan/)
# Extra arguments go to ctest (for example -R fuzz_replay to run a part).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-address}
shift || true
case "$mode" in
  address) build_dir=build-asan ;;
  thread) build_dir=build-tsan ;;
  *) echo "sanitize.sh: address or thread, not '$mode'" >&2; exit 2 ;;
esac

bash scripts/setup.sh test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE="$mode" \
  -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=ON -DQUARNEL_BUILD_FUZZ=ON >/dev/null
build_start=$(date +%s)
cmake --build "$build_dir" --parallel "${QUARNEL_JOBS:-2}"
build_end=$(date +%s)

# Every finding fails its test: leaks included, undefined behaviour not merely reported.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# die_after_fork=0: the tests start TFTP clients with posix_spawn, which TSan counts as a
# fork of a threaded process; the child only execs, and the parent goes on starting threads.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0}
export QT_QPA_PLATFORM=offscreen
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@" || status=$?
end=$(date +%s)
echo "sanitize.sh $mode: build $((build_end - build_start)) s, test suite $((end - build_end)) s, exit $status"
exit $status
