#!/usr/bin/env bash
# Checks that one commit packs into the same bytes wherever and whenever it is packed:
# clones it twice, into folders of different names and depths, packs the .deb
# (scripts/package-linux.sh) and the Windows zip (scripts/package-windows.sh) in each,
# one clone after the other, and compares the archives' sha256, and each SHA256SUMS with
# its archive. Prints what differs (diffoscope, where installed, says where).
# Usage: scripts/check-reproducible.sh [COMMIT]      (default: HEAD, which must be committed)
#   QUARNEL_REPRODUCIBLE_CCACHE=all  lets both builds use the compiler cache: faster, but
#                                  the second build's objects then come from the first's,
#                                  so a build folder's path inside an object goes unseen
#   QUARNEL_REPRODUCIBLE_CCACHE=zip  the cache for the Windows builds alone: the .deb's
#                                  own compiles still show such a path, which both
#                                  toolchains would write alike (scripts/test.sh runs this)
#   QUARNEL_REPRODUCIBLE_KEEP=1    keeps the clones (their folder is printed)
#   QUARNEL_REPRODUCIBLE_ONLY=deb|zip  packs one kind only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
trap phase_report EXIT

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
only=${QUARNEL_REPRODUCIBLE_ONLY:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-reproducible.XXXXXX")
cleanup() {
  if [ "${QUARNEL_REPRODUCIBLE_KEEP:-0}" = 1 ]; then
    echo "check-reproducible: the clones stay in $work"
  else
    rm -rf "$work"
  fi
  phase_report
}
trap cleanup EXIT
cache=${QUARNEL_REPRODUCIBLE_CCACHE:-none}
case "$cache" in
  none | all | zip) ;;
  *) echo "check-reproducible: QUARNEL_REPRODUCIBLE_CCACHE is none, all or zip, not '$cache'" >&2; exit 2 ;;
esac
# The environment of one kind's build: without the cache it compiles everything itself.
cache_env() { # deb|zip
  if [ "$cache" = all ] || { [ "$cache" = zip ] && [ "$1" = zip ]; }; then
    echo "-u CCACHE_DISABLE"
  else
    echo "CCACHE_DISABLE=1"
  fi
}
# Only the commit's own time may reach the archives.
unset SOURCE_DATE_EPOCH

first="$work/a"
second="$work/second/and-deeper/quarnel-clone"

pack_in() { # CLONE
  local clone=$1
  git clone --quiet --no-checkout "$PWD" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  echo "check-reproducible: packing $commit in $clone at $(date -u '+%H:%M:%S UTC')"
  if [ "$only" != zip ]; then
    # shellcheck disable=SC2046 # the words of cache_env on purpose
    (cd "$clone" && env $(cache_env deb) bash scripts/package-linux.sh) >"$clone.deb.log" 2>&1 \
      || { tail -30 "$clone.deb.log" >&2; return 1; }
  fi
  if [ "$only" != deb ]; then
    # shellcheck disable=SC2046
    (cd "$clone" && env $(cache_env zip) bash scripts/package-windows.sh) >"$clone.zip.log" 2>&1 \
      || { tail -30 "$clone.zip.log" >&2; return 1; }
  fi
}

phase "first clone packed" pack_in "$first"
phase "second clone packed" pack_in "$second"

differ=0
compare() { # RELATIVE_GLOB
  local a b
  a=$(cd "$first" && ls $1)
  b=$(cd "$second" && ls $1)
  [ "$a" = "$b" ] || { echo "check-reproducible: the clones made $a and $b" >&2; differ=1; return; }
  local sum_a sum_b
  sum_a=$(sha256sum "$first/$a" | cut -d' ' -f1)
  sum_b=$(sha256sum "$second/$b" | cut -d' ' -f1)
  (cd "$first/$(dirname "$a")" && sha256sum --check --quiet SHA256SUMS) || { echo "check-reproducible: SHA256SUMS does not match $a" >&2; differ=1; }
  if [ "$sum_a" = "$sum_b" ]; then
    echo "check-reproducible: same    $a  $sum_a"
  else
    echo "check-reproducible: DIFFER  $a  $sum_a / $sum_b" >&2
    command -v diffoscope >/dev/null && diffoscope "$first/$a" "$second/$b" | head -100 >&2
    differ=1
  fi
}
[ "$only" = zip ] || compare 'build-package/quarnel_*.deb'
[ "$only" = deb ] || compare 'dist/quarnel-*-windows.zip'
[ "$differ" -eq 0 ] || { echo "check-reproducible: FAIL: the archives of $commit differ" >&2; exit 1; }
echo "check-reproducible: both clones packed $commit into the same bytes"
