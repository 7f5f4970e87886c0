# Sourced by the packaging scripts: what makes an archive the same wherever and whenever
# the same commit is packed, and what lets a technician check a download.
#   quarnel_source_date_epoch   exports SOURCE_DATE_EPOCH, unless it is given: the last
#                               commit's time, or, in sources without their history,
#                               the time of the top CMakeLists.txt as the archive kept it.
#                               Compilers, CMake, CPack and the zip take their times from it.
#   quarnel_write_sha256sums DIR FILE...
#                               writes DIR/SHA256SUMS for the files named (names relative
#                               to DIR), in the format that sha256sum -c reads

quarnel_source_date_epoch() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
    [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt)
  fi
  export SOURCE_DATE_EPOCH
  echo "quarnel release: times from SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
}

quarnel_write_sha256sums() {
  local dir=$1
  shift
  (cd "$dir" && sha256sum -- "$@" >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
  echo "quarnel release: $dir/SHA256SUMS"
  sed 's/^/  /' "$dir/SHA256SUMS"
}
