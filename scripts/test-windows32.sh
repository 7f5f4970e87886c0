#!/usr/bin/env bash
# Cross-builds the 32-bit (x86) quarnel.exe and quarnel-rom.exe with MinGW-w64 for i686 and
# tries them under Wine's 32-bit half, in a 32-bit prefix of their own, on loopback only:
# the Win32 window's tests on a virtual display, the program fetched from by curl as a
# player would, and the download started as a technician would. The code below the window
# is the same as the 64-bit build's and gets its full suite there (scripts/test-windows.sh).
# Usage: scripts/test-windows32.sh
#   QUARNEL_WINDOWS32_BUILD_DIR  build folder (default build-windows32/); the Wine prefix
#                                lives inside it, private to this build
#   QUARNEL_WINDOWS32_CTEST_ARGS more arguments for the tests' ctest, split at spaces
#                                (scripts/soak-tests.sh repeats the tests with them)
# The build always runs; the tests need a machine that runs 32-bit x86 code, which some
# virtual machines do not: there they are reported as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
quarnel_fixed_layout "$@"
started=$SECONDS

bash scripts/setup.sh windows32
source scripts/ccache-env.sh

build_dir=${QUARNEL_WINDOWS32_BUILD_DIR:-build-windows32}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
quarnel_wine_env "$build_dir" win32

# A cross build registers one CTest test per program and lists no cases at link time, so
# building needs no machine that can run what it links.
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
  -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=OFF -DQUARNEL_BUILD_TESTS=ON \
  "${quarnel_cmake_launcher[@]}"
# Wine's 32-bit loader is an i386 Linux program: it needs the kernel's 32-bit emulation,
# and the 32-bit Windows code it runs needs the CPU's 32-bit code segment. Where neither
# is there, only the programs that ship are built; their test programs would never run.
if ! "$wine" --version >/dev/null 2>&1; then
  cmake --build "$build_dir" --parallel "$(nproc)" --target quarnel quarnel-rom
  echo "quarnel windows32: programs built in $((SECONDS - started)) s; tests SKIPPED: this machine cannot run" \
    "32-bit x86 programs ($wine: $("$wine" --version 2>&1 | head -n 1 | sed 's/.*: //'))"
  exit 0
fi
cmake --build "$build_dir" --parallel "$(nproc)" \
  --target quarnel quarnel-rom app_win32_tests quarnel_window_probe
built=$SECONDS

trap quarnel_stop_wine EXIT
quarnel_start_display
echo "quarnel windows32: virtual display $DISPLAY"
quarnel_start_wine_session

# The window's tests and the program served to curl; the rest of the suite is the 64-bit run's.
# shellcheck disable=SC2086 # split at spaces on purpose
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 \
  -R '^app_win32_tests$|^app_win32_technician_fetch$' ${QUARNEL_WINDOWS32_CTEST_ARGS:-}
tested=$SECONDS

# The download, with the 32-bit program started from the unpacked folder.
version=$(sed -n 's/^project(quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="dist/quarnel-$version-windows.zip"
QUARNEL_WINDOWS32_BUILD_DIR="$build_dir" bash scripts/package-windows.sh
package_status=0
bash tests/app/win32/package_test.sh "$zip" "$build_dir/tests/app/win32/quarnel_window_probe.exe" "$wine" \
  quarnel32.exe quarnel-rom32.exe || package_status=$?
[ "$package_status" -eq 0 ] || [ "$package_status" -eq 77 ] || exit "$package_status"
echo "quarnel windows32: build $((built - started)) s, tests $((tested - built)) s, package $((SECONDS - tested)) s"
