#!/usr/bin/env bash
# Renders the loader window as it looks right after start-up with a valid ROM image
# beside the executable, under Qt's offscreen platform, into docs/window.png.
# Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh base
source scripts/ccache-env.sh
build_dir=${QUARNEL_BUILD_DIR:-build}
output=${1:-docs/window.png}
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}"
cmake --build "$build_dir" --target quarnel_window_shot -j2
mkdir -p "$(dirname "$output")"
# The operators read Russian: the build date in the picture follows their short date format.
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 QT_QPA_PLATFORM=offscreen "$build_dir/app/qt/quarnel_window_shot" "$output"
echo "window rendered into $output"
