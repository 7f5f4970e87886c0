#!/usr/bin/env bash
# Sets up what is missing, builds everything and runs every test through CTest.
# Usage: scripts/test.sh            (build folder: build/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
build_dir=${QUARNEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DQUARNEL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$(nproc)"
# The window's tests run under Qt's offscreen platform: no display needed.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure --timeout 600
