#!/usr/bin/env bash
# Tries the README's first command as a new user on a fresh Debian machine would: a fresh
# clone of the commit, scripts/start.sh run in it on this machine with GoogleTest (and the
# benchmark library) hidden, as on a machine that never installed them, must end with the
# loader's window open. The hiding is private to the trial: a mount namespace of its own,
# with empty folders and files laid over GoogleTest's headers, sources, libraries and
# CMake files; the window opens on a virtual display (Xvfb) and is looked for there; the
# loader binds its port 69 in a network namespace of its own. Then the loader is ended.
# Needs root (the namespaces). Exit 77 when it cannot be tried here.
# Usage: scripts/try-fresh-machine.sh [COMMIT]      (default: HEAD)
#   QUARNEL_FRESH_KEEP=1   keeps the clone and its logs (the folder is printed)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ] || ! unshare -m -n true 2>/dev/null; then
  echo "try-fresh-machine: needs root and namespaces (unshare -m -n); not tried here"
  exit 77
fi
for tool in Xvfb xwininfo git; do
  command -v "$tool" >/dev/null || { echo "try-fresh-machine: needs $tool (scripts/setup.sh test)" >&2; exit 1; }
done

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-fresh.XXXXXX")
cleanup() {
  if [ "${QUARNEL_FRESH_KEEP:-0}" = 1 ]; then
    echo "try-fresh-machine: the clone stays in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
git clone --quiet --no-checkout "$PWD" "$work/quarnel"
git -C "$work/quarnel" checkout --quiet --detach "$commit"

# Inside the namespaces: hide, check that it is hidden, start, wait for the window, end.
# shellcheck disable=SC2016 # expanded by the inner shell
trial='
set -euo pipefail
work=$1
mount --make-rprivate /
empty="$work/empty"
mkdir -p "$empty"
touch "$work/empty-file"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for folder in /usr/include/gtest /usr/include/gmock /usr/src/googletest /usr/src/gtest /usr/src/gmock \
              /usr/lib/$multiarch/cmake/GTest /usr/lib/cmake/GTest /usr/include/benchmark \
              /usr/lib/$multiarch/cmake/benchmark; do
  [ -d "$folder" ] && mount --bind "$empty" "$folder"
done
for library in /usr/lib/$multiarch/libgtest* /usr/lib/$multiarch/libgmock* /usr/lib/$multiarch/libbenchmark*; do
  [ -e "$library" ] && mount --bind "$work/empty-file" "$library"
done
if [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/src/googletest/CMakeLists.txt ]; then
  echo "try-fresh-machine: GoogleTest is still in sight" >&2
  exit 1
fi
# The build with its tests, which start.sh once configured, must now stop as it did.
if cmake -S "$work/quarnel" -B "$work/with-tests" -G Ninja -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_TESTS=ON \
     -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_FUZZ=OFF >"$work/with-tests.log" 2>&1 \
   || ! grep -q "GoogleTest not found" "$work/with-tests.log"; then
  tail -20 "$work/with-tests.log" >&2
  echo "try-fresh-machine: FAIL: with GoogleTest hidden, a build with tests did not stop at GoogleTest" >&2
  exit 1
fi
rm -rf "$work/with-tests"
echo "try-fresh-machine: GoogleTest hidden: a build with its tests stops at \"GoogleTest not found\""

source "$work/quarnel/scripts/wine-env.sh"   # quarnel_start_display: Xvfb on a free display
quarnel_start_display
trap "kill \$quarnel_xvfb_pid 2>/dev/null || true" EXIT
runtime="$work/runtime"
mkdir -m 700 "$runtime"
(cd "$work/quarnel" && exec env XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$work/config" \
   bash scripts/start.sh) >"$work/start.log" 2>&1 &
started=$!
window=
for _ in $(seq 1200); do   # the build from the clone, then the window: 10 minutes at most
  window=$(xwininfo -root -tree 2>/dev/null | grep -F "(\"quarnel\" \"quarnel\")" | grep -v "has no name" || true)
  [ -n "$window" ] && break
  kill -0 "$started" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$window" ]; then
  tail -40 "$work/start.log" >&2
  echo "try-fresh-machine: FAIL: scripts/start.sh ended or opened no window" >&2
  exit 1
fi
echo "try-fresh-machine: the loader window is open: $(sed "s/^ *//" <<<"$window" | head -1)"
[ ! -e "$work/quarnel/build/googletest" ] || { echo "try-fresh-machine: FAIL: start.sh built GoogleTest" >&2; exit 1; }
kill "$started"
for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
kill -9 "$started" 2>/dev/null || true
wait "$started" 2>/dev/null || true
echo "try-fresh-machine: the loader ended"
'
SECONDS=0
unshare -m -n bash -c "$trial" fresh-machine "$work"
echo "try-fresh-machine: scripts/start.sh from a fresh clone of $commit reached a running window without GoogleTest (${SECONDS} s)"
