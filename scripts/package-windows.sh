#!/usr/bin/env bash
# Builds what a technician downloads for Windows: dist/quarnel-<version>-windows.zip, one
# folder with the program for 64-bit Windows (quarnel.exe, quarnel-rom.exe), the same
# program for 32-bit Windows (quarnel32.exe, quarnel-rom32.exe), the help document and a
# short Russian note on how to start, under its Russian name (ПРОЧТИ.txt) and under an ASCII
# one (README-RU.txt) that old Explorers show ungarbled. Cross-built with MinGW-w64; needs
# no Windows.
# Usage: scripts/package-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR    64-bit build folder (default build-windows/)
#   QUARNEL_WINDOWS32_BUILD_DIR  32-bit build folder (default build-windows32/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows windows32
source scripts/ccache-env.sh
build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
build32_dir=${QUARNEL_WINDOWS32_BUILD_DIR:-build-windows32}
version=$(sed -n 's/^project(quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no project VERSION in CMakeLists.txt" >&2; exit 1; }
name=quarnel-$version-windows

build_programs() { # BUILD_DIR TOOLCHAIN
  cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$2.cmake" -DQUARNEL_BUILD_APP=ON "${quarnel_cmake_launcher[@]}"
  cmake --build "$1" --target quarnel quarnel-rom --parallel "$(nproc)"
}
build_programs "$build_dir" mingw-w64-x86_64
build_programs "$build32_dir" mingw-w64-i686

stage="$build_dir/package/$name"
rm -rf "$build_dir/package"
mkdir -p "$stage" dist
# Without their symbols the programs shrink to about a tenth; a crash report still
# names the module and the offset.
x86_64-w64-mingw32-strip -o "$stage/quarnel.exe" "$build_dir/app/win32/quarnel.exe"
x86_64-w64-mingw32-strip -o "$stage/quarnel-rom.exe" "$build_dir/tools/quarnel-rom.exe"
i686-w64-mingw32-strip -o "$stage/quarnel32.exe" "$build32_dir/app/win32/quarnel.exe"
i686-w64-mingw32-strip -o "$stage/quarnel-rom32.exe" "$build32_dir/tools/quarnel-rom.exe"
cp app/quarnel.mht "$stage/quarnel.mht"

# Notepad on every Windows reads UTF-8 with a byte order mark and CR LF line ends.
for note in ПРОЧТИ.txt README-RU.txt; do
  python3 - app/win32/package/ПРОЧТИ.txt "$stage/$note" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n")
open(sys.argv[2], "wb").write(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8"))
PY
done

zip_path="dist/$name.zip"
rm -f "$zip_path"
python3 - "$build_dir/package" "$name" "$zip_path" <<'PY'
import os, sys, zipfile
root, name, out = sys.argv[1:]
files = ["quarnel.exe", "quarnel-rom.exe", "quarnel32.exe", "quarnel-rom32.exe", "quarnel.mht", "ПРОЧТИ.txt", "README-RU.txt"]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for file in files:
        # Names other than ASCII are stored as UTF-8 and flagged so (zipfile does both).
        archive.write(os.path.join(root, name, file), f"{name}/{file}")
PY
ls -l "$stage"
echo "package-windows: $zip_path ($(stat -c %s "$zip_path") bytes; quarnel.exe $(stat -c %s "$stage/quarnel.exe") bytes, quarnel32.exe $(stat -c %s "$stage/quarnel32.exe") bytes)"
