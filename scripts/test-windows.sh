#!/usr/bin/env bash
# Cross-builds quarnel for 64-bit Windows with Debian's MinGW-w64 and runs its tests under
# Wine through CTest, on loopback only: everything below the window, the window's
# behaviour, and the Win32 window itself on a virtual display (Xvfb). Then packs the
# download (scripts/package-windows.sh) and tries it as a technician would.
# Usage: scripts/test-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR  build folder (default build-windows/); the Wine prefix
#                              lives inside it, private to this build
#   QUARNEL_WINDOWS_TEST_JOBS  test programs run at once (default 2)
#   QUARNEL_WINDOWS_CTEST_ARGS more arguments for the suite's ctest, split at spaces
#                              (scripts/soak-tests.sh repeats the suite with them)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
quarnel_fixed_layout "$@"
source scripts/phases.sh
trap phase_report EXIT

build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

windows_build() {
  cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" "${quarnel_cmake_launcher[@]}" \
    -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_TESTS=ON
  cmake --build "$build_dir" --parallel "$(nproc)"
}

# One CTest test per test program: each runs all its cases in one Wine start (the cases
# that are left to the native run are filtered out in tests/CMakeLists.txt). Each runs
# once: a test that fails now and then is a fault to find, and a retry would hide it.
# Two programs at a time (QUARNEL_WINDOWS_TEST_JOBS): most of a program's time under Wine
# is waiting on the wine server and on loopback; the port-69 test still runs alone.
windows_suite() {
  # shellcheck disable=SC2086 # split at spaces on purpose
  ctest --test-dir "$build_dir" --output-on-failure --timeout 300 \
    -j "${QUARNEL_WINDOWS_TEST_JOBS:-2}" ${QUARNEL_WINDOWS_CTEST_ARGS:-}
}

# The download, unpacked into an empty folder and started from there.
windows_package() {
  QUARNEL_WINDOWS_BUILD_DIR="$build_dir" bash scripts/package-windows.sh
  local version status=0
  version=$(sed -n 's/^project(quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  bash tests/app/win32/package_test.sh "dist/quarnel-$version-windows.zip" \
    "$build_dir/tests/app/win32/quarnel_window_probe.exe" "$wine" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || return "$status"
}

phase "Windows set-up" bash scripts/setup.sh windows
source scripts/ccache-env.sh
quarnel_wine_env "$build_dir"
trap 'quarnel_stop_wine; phase_report' EXIT
quarnel_start_display
echo "quarnel windows: virtual display $DISPLAY"
phase "Windows Wine start" quarnel_start_wine_session
phase "Windows build" windows_build
phase "Windows suite" windows_suite
phase "Windows package" windows_package
