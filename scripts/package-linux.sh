#!/usr/bin/env bash
# Builds the Debian package of the loader: quarnel_<version>_<arch>.deb in build-package/.
# Install it with: sudo apt install ./build-package/quarnel_<version>_<arch>.deb
# It holds the loader with its help in /usr/lib/quarnel (the command `quarnel` links there),
# quarnel-rom, a menu entry with its icon, Debian's documents; its postinst gives the
# loader port 69. Beside it build-package/SHA256SUMS. The same commit gives the same .deb,
# byte for byte, wherever and whenever it is built: every time in it is the commit's
# (SOURCE_DATE_EPOCH, scripts/release-env.sh), and no build folder reaches the programs
# or their build IDs (cmake/Reproducible.cmake).
# Usage: scripts/package-linux.sh     (QUARNEL_PACKAGE_BUILD_DIR: build folder, default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh package
source scripts/ccache-env.sh
source scripts/release-env.sh
quarnel_source_date_epoch
build_dir=${QUARNEL_PACKAGE_BUILD_DIR:-build-package}
# RelWithDebInfo, as every build here; CPack strips the executables that it packs.
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE= \
  -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_TESTS=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target quarnel quarnel-rom quarnel_package_documents
rm -f "$build_dir"/quarnel_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(cd "$build_dir" && ls quarnel_*.deb)
quarnel_write_sha256sums "$build_dir" "$deb"
echo "quarnel package: $build_dir/$deb"
