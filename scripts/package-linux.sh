#!/usr/bin/env bash
# Builds the Debian package of the loader: quarnel_<version>_<arch>.deb in build-package/.
# Install it with: sudo apt install ./build-package/quarnel_<version>_<arch>.deb
# It holds the loader with its help in /usr/lib/quarnel (the command `quarnel` links there),
# quarnel-rom, a menu entry with its icon; its postinst gives the loader port 69.
# Usage: scripts/package-linux.sh     (QUARNEL_PACKAGE_BUILD_DIR: build folder, default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh package
source scripts/ccache-env.sh
build_dir=${QUARNEL_PACKAGE_BUILD_DIR:-build-package}
# RelWithDebInfo, as every build here; CPack strips the executables that it packs.
cmake -S . -B "$build_dir" -G Ninja "${quarnel_cmake_launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE= \
  -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_TESTS=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target quarnel quarnel-rom
(cd "$build_dir" && cpack -G DEB)
echo "quarnel package: $(ls "$build_dir"/quarnel_*.deb)"
