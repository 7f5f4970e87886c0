#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test through CTest.
# Usage: scripts/test.sh            (build folder: build/; then build-asan/ and build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
build_dir=${QUARNEL_BUILD_DIR:-build}
# Every part on, whatever an earlier configuration of this folder switched off.
cmake -S . -B "$build_dir" -G Ninja -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=ON -DQUARNEL_BUILD_FUZZ=ON
cmake --build "$build_dir" --parallel "$(nproc)"
# The window's tests run under Qt's offscreen platform: no display needed.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --timeout 600

# ---- AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite again, in build-asan/ ----
# Alone: scripts/sanitize.sh address. Leaks, bad memory use and undefined behaviour fail the test.
if [ "${QUARNEL_SKIP_SANITIZE:-0}" = 1 ]; then
  echo "quarnel: sanitizer run skipped (QUARNEL_SKIP_SANITIZE=1); run it alone with scripts/sanitize.sh address"
else
  echo "quarnel: the whole suite under ASan+UBSan (QUARNEL_SKIP_SANITIZE=1 leaves it out)"
  QUARNEL_JOBS=$(nproc) bash scripts/sanitize.sh address
fi

# ---- Windows: everything below the window, cross-built with MinGW-w64 and tested under Wine ----
# Alone: scripts/test-windows.sh. Needs about 3 GB of disk (packages, Wine prefix, build).
if [ "${QUARNEL_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "quarnel: Windows tests skipped (QUARNEL_SKIP_WINDOWS=1); run them alone with scripts/test-windows.sh"
  exit 0
fi
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((3 * 1024 * 1024)) ]; then
  echo "quarnel: Windows tests skipped: less than 3 GB of free disk here; run them alone with scripts/test-windows.sh"
  exit 0
fi
echo "quarnel: Windows tests (cross-build with MinGW-w64, run under Wine; QUARNEL_SKIP_WINDOWS=1 leaves them out)"
bash scripts/test-windows.sh

# ---- Windows, 32-bit: the window, the package and the fetch by curl, under 32-bit Wine ----
# Alone: scripts/test-windows32.sh. The rest of the suite is the same code as the 64-bit run's.
if [ "${QUARNEL_SKIP_WINDOWS32:-0}" = 1 ]; then
  echo "quarnel: 32-bit Windows tests skipped (QUARNEL_SKIP_WINDOWS32=1); run them alone with scripts/test-windows32.sh"
  exit 0
fi
echo "quarnel: 32-bit Windows tests (MinGW-w64 for i686, run under 32-bit Wine; QUARNEL_SKIP_WINDOWS32=1 leaves them out)"
bash scripts/test-windows32.sh
