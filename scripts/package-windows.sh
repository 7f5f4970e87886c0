#!/usr/bin/env bash
# Builds what a technician downloads for Windows: dist/quarnel-<version>-windows-x64.zip,
# one folder with quarnel.exe, quarnel-rom.exe, the help document and a short Russian
# note on how to start (ПРОЧТИ.txt). Cross-built with MinGW-w64; needs no Windows.
# Usage: scripts/package-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR  build folder (default build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows
source scripts/ccache-env.sh
build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
version=$(sed -n 's/^project(quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no project VERSION in CMakeLists.txt" >&2; exit 1; }
name=quarnel-$version-windows-x64

cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DQUARNEL_BUILD_APP=ON
cmake --build "$build_dir" --target quarnel quarnel-rom --parallel "$(nproc)"

stage="$build_dir/package/$name"
rm -rf "$build_dir/package"
mkdir -p "$stage" dist
# Without their symbols the programs shrink to about a tenth; a crash report still
# names the module and the offset.
x86_64-w64-mingw32-strip -o "$stage/quarnel.exe" "$build_dir/app/win32/quarnel.exe"
x86_64-w64-mingw32-strip -o "$stage/quarnel-rom.exe" "$build_dir/tools/quarnel-rom.exe"
cp app/quarnel.mht "$stage/quarnel.mht"

# Notepad on every Windows reads UTF-8 with a byte order mark and CR LF line ends.
python3 - app/win32/package/ПРОЧТИ.txt "$stage/ПРОЧТИ.txt" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n")
open(sys.argv[2], "wb").write(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
PY

zip_path="dist/$name.zip"
rm -f "$zip_path"
python3 - "$build_dir/package" "$name" "$zip_path" <<'PY'
import os, sys, zipfile
root, name, out = sys.argv[1:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for file in ["quarnel.exe", "quarnel-rom.exe", "quarnel.mht", "ПРОЧТИ.txt"]:
        # Names other than ASCII are stored as UTF-8 and flagged so (zipfile does both).
        archive.write(os.path.join(root, name, file), f"{name}/{file}")
PY
ls -l "$stage"
echo "package-windows: $zip_path ($(stat -c %s "$zip_path") bytes; quarnel.exe $(stat -c %s "$stage/quarnel.exe") bytes)"
