# Sourced by the Windows scripts (test-windows.sh, package-windows.sh, screenshot-windows.sh):
# Wine in a prefix private to one build folder, and a virtual display for the window.
#   quarnel_wine_env BUILD_DIR [win32]
#                                exports WINEPREFIX and friends, sets $wine; with win32,
#                                a 32-bit prefix run by Wine's 32-bit loader (wine32:i386)
#   quarnel_start_display        starts Xvfb on a free display (:90 to :99), exports DISPLAY
#   quarnel_stop_wine            ends the prefix's wine server and the Xvfb started here;
#                                the callers run it from their EXIT trap

quarnel_wine_env() {
  local build_dir=$1 arch=${2:-win64}
  if [ "$arch" = win32 ]; then
    # Debian's 32-bit loader, from wine32:i386; a 32-bit prefix has no 64-bit half at all.
    wine=/usr/lib/wine/wine
    export WINEARCH=win32
  else
    # Debian's 64-bit loader is not on PATH; the "wine" wrapper only adds a warning about
    # the missing 32-bit half.
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
    export WINEARCH=win64
  fi
  export WINEPREFIX="$build_dir/wineprefix"
  export WINEDEBUG=-all
  # English system texts; UTF-8 on the Linux side, so that Cyrillic file names map through.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  # No Mono and no Gecko (Wine would offer to download them), no desktop menu entries.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
  mkdir -p "$WINEPREFIX"
}

quarnel_xvfb_pid=
quarnel_start_display() {
  local n
  for n in 90 91 92 93 94 95 96 97 98 99; do
    # A lock file or socket means another X server (or another engineer's) has it.
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    quarnel_xvfb_pid=$!
    local tries
    for tries in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$quarnel_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$quarnel_xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    # Lost the display to someone quicker: try the next one.
    kill "$quarnel_xvfb_pid" 2>/dev/null || true
    wait "$quarnel_xvfb_pid" 2>/dev/null || true
    quarnel_xvfb_pid=
  done
  echo "quarnel: no free X display between :90 and :99 for Xvfb" >&2
  return 1
}

quarnel_stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && { wineserver -k >/dev/null 2>&1 || true; }
  if [ -n "$quarnel_xvfb_pid" ]; then
    kill "$quarnel_xvfb_pid" 2>/dev/null || true
    wait "$quarnel_xvfb_pid" 2>/dev/null || true
    quarnel_xvfb_pid=
  fi
}
