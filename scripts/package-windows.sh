#!/usr/bin/env bash
# Builds what a technician downloads for Windows: dist/quarnel-<version>-windows.zip, one
# folder with the program for 64-bit Windows (quarnel.exe, quarnel-rom.exe), the same
# program for 32-bit Windows (quarnel32.exe, quarnel-rom32.exe), the help document and a
# short Russian note on how to start, under its Russian name (ПРОЧТИ.txt) and under an ASCII
# one (README-RU.txt) that old Explorers show ungarbled, and dist/SHA256SUMS to check the
# download with. Cross-built with MinGW-w64; needs no Windows. The same commit gives the
# same zip, byte for byte, wherever and whenever it is packed: every time in it is the
# commit's (SOURCE_DATE_EPOCH, scripts/release-env.sh), its entries stand in a fixed
# order, and no build folder reaches the programs (cmake/Reproducible.cmake).
# Usage: scripts/package-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR    64-bit build folder (default build-windows/)
#   QUARNEL_WINDOWS32_BUILD_DIR  32-bit build folder (default build-windows32/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows windows32
source scripts/ccache-env.sh
source scripts/release-env.sh
quarnel_source_date_epoch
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
# The commit's time in the place of the link time, and the checksum that covers it.
for exe in quarnel.exe quarnel-rom.exe quarnel32.exe quarnel-rom32.exe; do
  python3 scripts/stamp-pe.py "$stage/$exe" "$SOURCE_DATE_EPOCH"
done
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
python3 - "$build_dir/package" "$name" "$zip_path" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
root, name, out, epoch = sys.argv[1:]
# A zip's times are local times of day without a zone, from 1980 on: the commit's, in UTC.
stamp = max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0))
files = ["quarnel.exe", "quarnel-rom.exe", "quarnel32.exe", "quarnel-rom32.exe", "quarnel.mht", "ПРОЧТИ.txt", "README-RU.txt"]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for file in files:
        # Names other than ASCII are stored as UTF-8 and flagged so (zipfile does both).
        entry = zipfile.ZipInfo(f"{name}/{file}", date_time=stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 3  # Unix, whatever packs it, so that the modes below count
        entry.external_attr = 0o644 << 16
        with open(os.path.join(root, name, file), "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
PY
ls -l "$stage"
quarnel_write_sha256sums dist "$name.zip"
echo "package-windows: $zip_path ($(stat -c %s "$zip_path") bytes; quarnel.exe $(stat -c %s "$stage/quarnel.exe") bytes, quarnel32.exe $(stat -c %s "$stage/quarnel32.exe") bytes)"
