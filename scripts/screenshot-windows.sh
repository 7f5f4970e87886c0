#!/usr/bin/env bash
# Photographs the Win32 window as it looks right after start-up with a valid ROM image
# beside the executable: cross-built, run under Wine on a virtual display (Xvfb), taken
# with ImageMagick and cropped to the window, into docs/window-windows.png.
# Usage: scripts/screenshot-windows.sh [output.png]
#   QUARNEL_WINDOWS_BUILD_DIR  build folder (default build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
quarnel_fixed_layout "$@"

bash scripts/setup.sh windows
source scripts/ccache-env.sh
build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
output=${1:-docs/window-windows.png}
mkdir -p "$build_dir" "$(dirname "$output")"
build_dir=$(cd "$build_dir" && pwd)

cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DQUARNEL_BUILD_APP=ON
cmake --build "$build_dir" --target quarnel_window_shot --parallel "$(nproc)"

quarnel_wine_env "$build_dir"
trap quarnel_stop_wine EXIT
quarnel_start_display
work=$(mktemp -d)
trap 'quarnel_stop_wine; rm -rf "$work"' EXIT

# The helper writes the window's client rectangle once it is painted and ends by itself.
# The operators read Russian: the build date in the picture follows their short date format.
LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$wine" "$build_dir/app/win32/quarnel_window_shot.exe" "Z:${work//\//\\}\\rect.txt" 8 \
  </dev/null >"$work/shot.log" 2>&1 &
shot_pid=$!
for _ in $(seq 1 600); do
  [ -s "$work/rect.txt" ] && break
  kill -0 "$shot_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/rect.txt" ]; then
  cat "$work/shot.log" >&2
  echo "quarnel: the window did not come up" >&2
  exit 1
fi
sleep 2 # the first paint of every control
read -r left top width height <"$work/rect.txt"
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$output"
# It ends by itself and tidies its sample folder; a helper that hangs is ended here.
for _ in $(seq 1 300); do
  kill -0 "$shot_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$shot_pid" 2>/dev/null || true
wait "$shot_pid" 2>/dev/null || true
echo "window photographed into $output (${width}x${height})"
