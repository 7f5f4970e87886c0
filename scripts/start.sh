#!/usr/bin/env bash
# Sets up what is missing, builds the loader and starts it.
# On Linux, UDP port 69 needs root or the cap_net_bind_service capability (see README).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh base
build_dir=${QUARNEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --parallel "$(nproc)" --target quarnel
exec "$build_dir/app/qt/quarnel" "$@"
