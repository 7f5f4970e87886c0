#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test through CTest: natively,
# under ASan+UBSan, the threaded programs under TSan, then the Windows build under Wine.
# Prints at the end how long each phase took, also when one fails.
# Usage: scripts/test.sh            (build folder: build/; then build-asan/, build-tsan/ and
#                                    build-windows/)
#   QUARNEL_SKIP_SANITIZE=1   leaves out the ASan+UBSan run
#   QUARNEL_SKIP_TSAN=1       leaves out the TSan run
#   QUARNEL_SKIP_WINDOWS=1    leaves out the Windows runs
#   QUARNEL_SKIP_WINDOWS32=1  leaves out the 32-bit Windows run
#   QUARNEL_SKIP_FRESH=1      leaves out the fresh-machine trial of scripts/start.sh
#   QUARNEL_SKIP_REPRODUCIBLE=1  leaves out the check that two clones pack the same archives
#   QUARNEL_TEST_JOBS=N       tests run at once (default 3; those that bind port 69 run alone)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
trap phase_report EXIT

build_dir=${QUARNEL_BUILD_DIR:-build}
test_jobs=${QUARNEL_TEST_JOBS:-3}

native_build() {
  # Every part on, whatever an earlier configuration of this folder switched off: the
  # benchmarks and fuzz drivers are built here, so that they keep compiling.
  cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" \
    -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=ON -DQUARNEL_BUILD_FUZZ=ON
  cmake --build "$build_dir" --parallel "$(nproc)"
}

windows_disk_free() {
  local free_kb
  free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
  [ "${free_kb:-0}" -ge $((3 * 1024 * 1024)) ]
}

phase "set-up" bash scripts/setup.sh test
source scripts/ccache-env.sh
phase "native build" native_build
# The window's tests run under Qt's offscreen platform: no display needed. Most tests wait
# on loopback far more than they compute, so several run at once.
phase "native suite" env QT_QPA_PLATFORM=offscreen \
  ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$test_jobs"

# ---- The README's first command on a fresh machine: scripts/start.sh from a fresh clone,
# GoogleTest hidden, up to the open window. Alone: scripts/try-fresh-machine.sh (root). ----
fresh_machine() {
  local status=0
  bash scripts/try-fresh-machine.sh || status=$?
  [ "$status" -eq 77 ] && return 0  # no namespaces here: said so, nothing to fail
  return "$status"
}
if [ "${QUARNEL_SKIP_FRESH:-0}" = 1 ]; then
  phase_skipped "fresh machine" "QUARNEL_SKIP_FRESH=1; alone: scripts/try-fresh-machine.sh"
else
  phase "fresh machine" fresh_machine
fi

# ---- AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite again, in build-asan/ ----
# Alone: scripts/sanitize.sh address. Leaks, bad memory use and undefined behaviour fail the test.
if [ "${QUARNEL_SKIP_SANITIZE:-0}" = 1 ]; then
  phase_skipped "ASan+UBSan" "QUARNEL_SKIP_SANITIZE=1; alone: scripts/sanitize.sh address"
else
  echo "quarnel: the whole suite under ASan+UBSan (QUARNEL_SKIP_SANITIZE=1 leaves it out)"
  phase "ASan+UBSan" env QUARNEL_JOBS="$(nproc)" bash scripts/sanitize.sh address
fi

# ---- ThreadSanitizer: the programs that need no toolkit and no real client, in build-tsan/ ----
# Alone: scripts/sanitize.sh thread. A data race fails the test it happens in.
if [ "${QUARNEL_SKIP_TSAN:-0}" = 1 ]; then
  phase_skipped "TSan" "QUARNEL_SKIP_TSAN=1; alone: scripts/sanitize.sh thread"
else
  echo "quarnel: the threaded programs under TSan (QUARNEL_SKIP_TSAN=1 leaves them out)"
  phase "TSan" env QUARNEL_JOBS="$(nproc)" bash scripts/sanitize.sh thread
fi

# ---- Windows: everything below the window, cross-built with MinGW-w64 and tested under Wine ----
# Alone: scripts/test-windows.sh. Needs about 3 GB of disk (packages, Wine prefix, build).
if [ "${QUARNEL_SKIP_WINDOWS:-0}" = 1 ]; then
  phase_skipped "Windows" "QUARNEL_SKIP_WINDOWS=1; alone: scripts/test-windows.sh"
elif ! windows_disk_free; then
  phase_skipped "Windows" "less than 3 GB of free disk; alone: scripts/test-windows.sh"
else
  echo "quarnel: Windows tests (cross-build with MinGW-w64, run under Wine; QUARNEL_SKIP_WINDOWS=1 leaves them out)"
  phase "Windows" bash scripts/test-windows.sh
  # The 32-bit program: its window, its package and a fetch by curl under 32-bit Wine.
  if [ "${QUARNEL_SKIP_WINDOWS32:-0}" = 1 ]; then
    phase_skipped "Windows 32-bit" "QUARNEL_SKIP_WINDOWS32=1; alone: scripts/test-windows32.sh"
  else
    phase "Windows 32-bit" bash scripts/test-windows32.sh
  fi
fi

# ---- Reproducible archives: two fresh clones of this commit, in different folders, pack
# the same .deb and zip. The .deb's programs are compiled afresh in each clone; the
# Windows builds take the compiler cache. Alone: scripts/check-reproducible.sh. ----
if [ "${QUARNEL_SKIP_REPRODUCIBLE:-0}" = 1 ]; then
  phase_skipped "reproducible archives" "QUARNEL_SKIP_REPRODUCIBLE=1; alone: scripts/check-reproducible.sh"
elif [ "${QUARNEL_SKIP_WINDOWS:-0}" = 1 ] || [ "${QUARNEL_SKIP_WINDOWS32:-0}" = 1 ] || ! windows_disk_free; then
  phase "reproducible .deb" env QUARNEL_REPRODUCIBLE_ONLY=deb bash scripts/check-reproducible.sh
else
  phase "reproducible archives" env QUARNEL_REPRODUCIBLE_CCACHE=zip bash scripts/check-reproducible.sh
fi
