#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing quarnel need.
# Usage: scripts/setup.sh [base|test|bench|windows|windows32|fuzz|package]...   (no argument: base)
# Packages already present are left alone; nothing is installed when all are there.
set -euo pipefail

# qt6-translations-l10n: Qt's own dialogs in the desktop's language.
# libcap2-bin: getcap and setcap, for the loader's right to port 69 (scripts/start.sh).
# ccache: the compiler cache that every build script uses (scripts/ccache-env.sh).
base_packages=(cmake ninja-build ccache g++ pkg-config zlib1g-dev qt6-base-dev libgl-dev fonts-dejavu-core libcap2-bin qt6-translations-l10n)
# Real TFTP clients that the tests drive against the server on loopback; the package test's
# tools (dpkg-shlibdeps, ss, setpriv, desktop-file-validate, appstreamcli, lintian, man); the
# fresh-machine trial's virtual display and window lister (Xvfb, xwininfo) and git; python3,
# whose csv module reads the flash journal as a reader other than ours.
test_packages=(libgtest-dev googletest curl tftp-hpa atftp busybox dpkg-dev iproute2 util-linux desktop-file-utils appstream lintian man-db xvfb x11-utils git python3)
# The peer server the benchmarks measure against, and the tools they use.
bench_packages=(tftpd-hpa util-linux time libbenchmark-dev strace)
# The window runs under Wine on a virtual display (Xvfb), photographed with ImageMagick;
# curl plays the player against the program, python3 packs the download, xwininfo finds
# its window, git names the commit and its time.
windows_packages=(ccache git g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 wine xvfb x11-utils imagemagick curl python3)
# The 32-bit program: MinGW-w64 for i686 (zlib's i686 archive comes with libz-mingw-w64-dev)
# and Wine's 32-bit half, which needs dpkg's i386 architecture (added below when missing).
windows32_packages=(g++-mingw-w64-i686-posix libz-mingw-w64-dev wine32:i386 xvfb curl python3)
# libFuzzer and the sanitizer runtimes come with clang's runtime package (only recommended by clang).
fuzz_packages=(clang libclang-rt-14-dev)
# dpkg-shlibdeps works out the package's dependencies on Qt, zlib and the C++ runtime; git
# gives the commit and its time that the archives are stamped with; lintian and
# appstreamcli check the package as Debian would.
package_packages=(dpkg-dev git lintian appstream)

wanted=()
for group in "${@:-base}"; do
  case "$group" in
    base) wanted+=("${base_packages[@]}") ;;
    test) wanted+=("${base_packages[@]}" "${test_packages[@]}") ;;
    bench) wanted+=("${base_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
    windows) wanted+=("${windows_packages[@]}") ;;
    windows32) wanted+=("${windows_packages[@]}" "${windows32_packages[@]}") ;;
    fuzz) wanted+=("${base_packages[@]}" "${fuzz_packages[@]}") ;;
    package) wanted+=("${base_packages[@]}" "${package_packages[@]}") ;;
    *) echo "setup.sh: unknown group '$group' (base, test, bench, windows, windows32, fuzz, package)" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "quarnel set-up: installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "quarnel set-up: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

# tftpd-hpa's package scripts would start a daemon on port 69; the benchmark starts
# its own copy on a loopback port instead, so keep package scripts from starting services.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod +x "$policy"
  made_policy=1
fi
cleanup() { [ "$made_policy" -eq 1 ] && "${sudo[@]}" rm -f "$policy"; return 0; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
# A package named pkg:i386 needs dpkg to know that architecture, and apt its package lists.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update
fi
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
