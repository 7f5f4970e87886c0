#!/usr/bin/env bash
# Builds the test programs with a sanitizer in a build folder of its own and runs the
# suite under it, then prints how long the build and the suite took.
# Usage: scripts/sanitize.sh address   (AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/:
#                                       the whole suite)
#        scripts/sanitize.sh thread    (ThreadSanitizer, build-tsan/: the programs that need no
#                                       toolkit and no real TFTP client, CTest label "threads";
#                                       tests/CMakeLists.txt says which and why)
# Extra arguments go to ctest (for example -R fuzz_replay to run a part).
#   QUARNEL_JOBS       parallel compiler jobs (default 2)
#   QUARNEL_TEST_JOBS  tests run at once (default 4; those that bind port 69 run alone)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-address}
shift || true
case "$mode" in
  address) build_dir=build-asan programs=quarnel_test_programs selection=() ;;
  thread) build_dir=build-tsan programs=quarnel_thread_test_programs selection=(-L '^threads$') ;;
  *) echo "sanitize.sh: address or thread, not '$mode'" >&2; exit 2 ;;
esac

source scripts/phases.sh
trap phase_report EXIT

bash scripts/setup.sh test
source scripts/ccache-env.sh
# The benchmarks and fuzz folders are configured for the tests they hold (the load run's
# quick pass, the corpus replays); only the programs that the suite runs are built.
sanitizer_build() {
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE="$mode" \
    "${quarnel_cmake_launcher[@]}" \
    -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=ON -DQUARNEL_BUILD_FUZZ=ON >/dev/null
  cmake --build "$build_dir" --parallel "${QUARNEL_JOBS:-2}" --target "$programs"
}

# Every finding fails its test: leaks included, undefined behaviour not merely reported.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# die_after_fork=0: TSan counts a fork of a threaded process as a fault. Here the address
# command's launcher forks its chain runner, and the child runs only what was prepared
# before the fork (fork, exec, wait, _exit); the tests' TFTP clients start by posix_spawn.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0}
export QT_QPA_PLATFORM=offscreen

# Four at a time, also on two cores: the suites wait on loopback and on time-outs far more
# than they compute. On two cores the ASan+UBSan suite, less the tests that bind port 69,
# kept them busy a fifth of its time two at a time (93 s of CPU in 214 s) and took 117 s
# four at a time; the TSan suite took 86 s two at a time and 52 s four at a time.
label=$([ "$mode" = address ] && echo "ASan+UBSan" || echo "TSan")
phase "$label build" sanitizer_build
phase "$label suite" ctest --test-dir "$build_dir" --output-on-failure --timeout 900 \
  -j "${QUARNEL_TEST_JOBS:-4}" "${selection[@]}" "$@"
