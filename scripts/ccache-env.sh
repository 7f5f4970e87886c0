# Sourced by every script that configures a build: the compiler cache, when ccache is
# installed. Without it the builds run as before, only slower.
#   quarnel_cmake_launcher   array of CMake arguments to pass when configuring: ccache as
#                            the compiler launcher, or none (also clearing a launcher that
#                            the build folder remembers from when ccache was there)
# The cache lives outside the clone (ccache's own default, ~/.cache/ccache, unless
# CCACHE_DIR or ccache's configuration says otherwise), so that a developer's builds and a
# fresh clone's CI run on the same machine share it.

quarnel_cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null 2>&1; then
  quarnel_cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the clone's parent are hashed relative to the build folder, so clones at
  # different places (the developer's checkout, CI's fresh clone, worktrees) hit alike.
  # Not "/": that would rewrite the system headers' paths too.
  if [ -z "${CCACHE_BASEDIR:-}" ]; then
    CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    export CCACHE_BASEDIR
  fi
  # Debug information would name the build folder, and hashing that folder would keep
  # every clone apart; cmake/Reproducible.cmake maps every path of the clone to the
  # relative one the cache hands the compiler, so a cached object is the one any clone
  # would compile.
  if [ -z "${CCACHE_HASHDIR:-}${CCACHE_NOHASHDIR:-}" ]; then
    export CCACHE_NOHASHDIR=1
  fi
  # Room for the three build folders that a full test run fills (native, ASan+UBSan,
  # MinGW: under 1 GB of objects for one revision, stored compressed) over many
  # revisions, and the benchmark, fuzz and package builds beside them, so that none
  # evicts another. A size set in ccache's configuration is left as it is.
  if [ -z "${CCACHE_MAXSIZE:-}" ] && ccache -p 2>/dev/null | grep -q '^(default) max_size '; then
    export CCACHE_MAXSIZE=10G
  fi
fi
