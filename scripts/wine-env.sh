# Sourced by the Windows scripts (test-windows.sh, package-windows.sh, screenshot-windows.sh):
# Wine in a prefix private to one build folder, and a virtual display for the window.
#   quarnel_wine_env BUILD_DIR [win32]
#                                exports WINEPREFIX and friends, sets $wine; with win32,
#                                a 32-bit prefix run by Wine's 32-bit loader (wine32:i386)
#   quarnel_start_display        starts Xvfb on a free display (:90 to :99), exports DISPLAY
#   quarnel_stop_wine            ends the prefix's wine server and the Xvfb started here;
#                                the callers run it from their EXIT trap
#   quarnel_fixed_layout "$@"    runs the calling script (one in scripts/, run from the
#                                project folder) again, once, without address
#                                randomization, so that every Wine program it starts can
#                                map what Wine needs where it needs it (see below)
#   quarnel_start_wine_session   starts the prefix's wine server, Wine's services and the
#                                desktop, to be kept for the whole run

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

# Debian's Wine has no preloader, the small program that reserves the addresses Wine needs
# before anything else is mapped. Its loader is linked at 0x7d000000, and the kernel puts
# the loader's heap a random distance behind it (up to 1 GB on recent x86-64 kernels):
# about one start in a few thousand, that heap covers 0x7ffe0000, where Wine must map the
# shared user data. That start fails ("failed to map the shared user data: c0000018",
# which WINEDEBUG=-all hides): the program ends at once with no output, and a
# CreateProcess or _wsystem that started it from inside Wine fails. A suite starts some
# thousands of Wine programs. Load has nothing to do with it; the new kernels' wider
# randomness does. Without randomization the heap starts right behind the loader, far
# below that address; the setting is inherited by every program started from the
# script, Wine's own included.
quarnel_fixed_layout() {
  local personality
  personality=$(cat "/proc/$$/personality" 2>/dev/null || echo 0)
  # 0x0040000 is ADDR_NO_RANDOMIZE; the mark keeps a system that ignores it from looping.
  if (((16#$personality & 16#40000) == 0)) && [ -z "${QUARNEL_FIXED_LAYOUT_TRIED:-}" ] \
    && command -v setarch >/dev/null 2>&1; then
    export QUARNEL_FIXED_LAYOUT_TRIED=1
    exec setarch "$(uname -m)" -R bash "$PWD/scripts/$(basename "$0")" "$@"
  fi
}

# One wine server and one desktop for the whole run, kept alive between the test programs
# (each would otherwise start and stop its own: some 20 s for each program that opens a
# window). quarnel_stop_wine ends them.
quarnel_start_wine_session() {
  [ -f "$WINEPREFIX/system.reg" ] || echo "quarnel: creating the Wine prefix $WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  # The first Wine program of a server starts Wine's own services, which live as long as
  # the server and keep the standard output they were given: start them here, on
  # /dev/null, and not from a test whose output pipe CTest waits to see closed.
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  # Likewise the desktop process, which the first window of the server would start and
  # which then keeps that program's output: a window test's pipe would stay open some
  # 20 s after it ends. Started here, it serves every window of the run.
  "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
}
