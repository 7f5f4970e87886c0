#!/usr/bin/env bash
# Finds the tests that fail now and then: runs the native suite and the Windows suite
# (scripts/test-windows.sh) at the same time, each with `ctest --repeat until-fail:N`
# (each load for the other, beside whatever else the machine does), then the 32-bit
# Windows tests (scripts/test-windows32.sh) likewise. A test that fails is not run
# again: this is to find faults, not to hide them. Prints every failing case by name
# (CTest's failed tests, and GoogleTest's `[  FAILED  ]` lines, which name the case inside
# a Windows test program) and a summary of runs and failures. Not part of CI.
# Usage: scripts/soak-tests.sh
#   QUARNEL_SOAK_NATIVE_RUNS     runs of each native test (default 10)
#   QUARNEL_SOAK_WINDOWS_RUNS    runs of each Windows test program (default 20)
#   QUARNEL_SOAK_WINDOWS32_RUNS  runs of each 32-bit Windows test program (default 5)
#                                (0 leaves a suite out)
#   QUARNEL_SOAK_NATIVE_JOBS     native tests at once (default 3, as scripts/test.sh)
#   QUARNEL_SOAK_WINDOWS_JOBS    Windows test programs at once (default 2, as
#                                scripts/test-windows.sh)
#   QUARNEL_SOAK_EXCLUDE         tests left out (CTest regex; default: the three that bind
#                                UDP port 69, which the two suites running at once would
#                                fight over; empty runs them too)
#   QUARNEL_SOAK_LOG_DIR         where the suites' output is kept (default build-soak/)
# The build folders are the usual ones: build/, build-windows/, build-windows32/.
# Exit status: 0 when every run passed, 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh

native_runs=${QUARNEL_SOAK_NATIVE_RUNS:-10}
windows_runs=${QUARNEL_SOAK_WINDOWS_RUNS:-20}
windows32_runs=${QUARNEL_SOAK_WINDOWS32_RUNS:-5}
native_jobs=${QUARNEL_SOAK_NATIVE_JOBS:-3}
windows_jobs=${QUARNEL_SOAK_WINDOWS_JOBS:-2}
exclude=${QUARNEL_SOAK_EXCLUDE-packaging_deb|technician_fetch|load_faults_quick}
log_dir=${QUARNEL_SOAK_LOG_DIR:-build-soak}
mkdir -p "$log_dir"
log_dir=$(cd "$log_dir" && pwd)
native_dir=$PWD/build

exclusion=()
[ -n "$exclude" ] && exclusion=(-E "$exclude")

native_build() {
  cmake -S . -B "$native_dir" -G Ninja "${quarnel_cmake_launcher[@]}" \
    -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=ON -DQUARNEL_BUILD_FUZZ=ON
  cmake --build "$native_dir" --parallel "$(nproc)"
}

native_soak() {
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$native_dir" --output-on-failure --timeout 600 \
    -j "$native_jobs" --repeat "until-fail:$native_runs" "${exclusion[@]}"
}

# The Windows suites through their own scripts, as CI runs them (set-up, Wine server,
# build, suite, package), with the suite repeated.
windows_soak() {
  QUARNEL_WINDOWS_TEST_JOBS=$windows_jobs \
    QUARNEL_WINDOWS_CTEST_ARGS="--repeat until-fail:$windows_runs${exclude:+ -E $exclude}" \
    bash scripts/test-windows.sh
}

windows32_soak() {
  QUARNEL_WINDOWS32_CTEST_ARGS="--repeat until-fail:$windows32_runs${exclude:+ -E $exclude}" \
    bash scripts/test-windows32.sh
}

# Runs, failures and the failing cases' names, read from one suite's log.
summarize() {
  local name=$1 log=$2 status=$3
  local runs failed
  runs=$(grep -cE '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: ' "$log" || true)
  # A skipped test (a Windows-only case on Linux) is marked with *** too, and is no failure.
  local failure='^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception|Not Run)'
  failed=$(grep -cE "$failure" "$log" || true)
  printf '%-12s runs %5s  failed %3s  (ctest status %s; log %s)\n' "$name" "$runs" "$failed" "$status" "$log"
  grep -E "$failure" "$log" \
    | sed -E 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z ]*[A-Za-z]).*/    ctest failed: \2 (\3)/' || true
  # The cases inside the programs, each with how often it failed: the line that ends a
  # case gives its time, the summary's repetition of it does not.
  grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+(, where .*)? \([0-9]+ ms\)$' "$log" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/\1/' \
    | sort | uniq -c | sed -E 's/^ *([0-9]+) (.*)/    case failed: \2 (\1 times)/' || true
}

started=$SECONDS
echo "quarnel soak: native $native_runs, Windows $windows_runs, Windows 32-bit $windows32_runs runs of" \
  "each test${exclude:+, leaving out $exclude}; output in $log_dir"
native_status=skipped windows_status=skipped windows32_status=skipped
if [ "$native_runs" -gt 0 ]; then
  native_build >"$log_dir/native-build.log" 2>&1 || { tail -n 30 "$log_dir/native-build.log"; exit 1; }
fi
# The native suite and the Windows run at once, each the other's load: the Windows build
# runs beside the first native runs, its suite beside the rest.
native_pid='' windows_pid=''
if [ "$native_runs" -gt 0 ]; then
  native_soak >"$log_dir/native.log" 2>&1 &
  native_pid=$!
fi
if [ "$windows_runs" -gt 0 ]; then
  windows_soak >"$log_dir/windows.log" 2>&1 &
  windows_pid=$!
fi
if [ -n "$native_pid" ]; then
  native_status=0
  wait "$native_pid" || native_status=$?
fi
if [ -n "$windows_pid" ]; then
  windows_status=0
  wait "$windows_pid" || windows_status=$?
fi
if [ "$windows32_runs" -gt 0 ]; then
  windows32_status=0
  windows32_soak >"$log_dir/windows32.log" 2>&1 || windows32_status=$?
fi

echo
echo "quarnel soak: $((SECONDS - started)) s"
[ "$native_status" = skipped ] || summarize native "$log_dir/native.log" "$native_status"
[ "$windows_status" = skipped ] || summarize Windows "$log_dir/windows.log" "$windows_status"
[ "$windows32_status" = skipped ] || summarize "Windows 32" "$log_dir/windows32.log" "$windows32_status"
for status in "$native_status" "$windows_status" "$windows32_status"; do
  [ "$status" = skipped ] || [ "$status" = 0 ] || exit 1
done
