#!/usr/bin/env bash
# Sets up what is missing, builds the loader and starts it: the loader alone, so that a
# fresh machine needs no test framework. A build folder configured before keeps its own
# choices (scripts/test.sh switches the tests on in build/).
# On Linux, UDP port 69 needs root or the cap_net_bind_service capability: for an ordinary
# user it is given through sudo when sudo asks no password, else the one command is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh base
source scripts/ccache-env.sh
build_dir=${QUARNEL_BUILD_DIR:-build}
only_the_loader=()
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  only_the_loader=(-DQUARNEL_BUILD_TESTS=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=OFF)
fi
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" "${only_the_loader[@]}"
cmake --build "$build_dir" --parallel "$(nproc)" --target quarnel
loader=$(realpath "$build_dir/app/qt/quarnel")

# Every rebuild writes a new file, and the capability, which belongs to the file, is gone.
if [ "$(id -u)" -ne 0 ]; then
  getcap=$(command -v getcap || echo /usr/sbin/getcap)
  setcap=$(command -v setcap || echo /usr/sbin/setcap)
  if ! "$getcap" "$loader" 2>/dev/null | grep -q cap_net_bind_service \
    && ! sudo -n "$setcap" cap_net_bind_service=+ep "$loader" 2>/dev/null; then
    echo "quarnel: port 69 needs a right this build lacks; give it once with: sudo setcap cap_net_bind_service=+ep $loader"
  fi
fi
exec "$loader" "$@"
