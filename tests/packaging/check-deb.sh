#!/usr/bin/env bash
# Builds the Linux package from a build folder and checks it without installing it on this
# machine: its control data and contents, then, taken apart into a scratch folder, that
# its postinst gives the loader port 69 and that the loader, started through the
# /usr/bin/quarnel link by an ordinary user, serves the default image found beside its real
# executable on UDP port 69 of loopback.
# Its documents are Debian's: the copyright in the machine-readable format, the changelog,
# the manual pages, the AppStream metainfo (appstreamcli validate, where installed), and
# the whole package passes lintian where it is installed. Every one of them names the
# version the programs say they are. A purge, run in the scratch folder, leaves nothing.
# Usage: check-deb.sh CPACK BUILD_DIR SOURCE_DIR DEB_VERSION VERSION_TEXT APPSTREAM_ID
# Exit 77 (a skip) when port 69 is held by another program.
set -euo pipefail

cpack=$1 build=$2 source=$3 version=$4 version_text=$5 appstream_id=$6
loader_pid=

say() { echo "packaging: $*"; }
fail() {
  echo "packaging: FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-deb.XXXXXX")
cleanup() {
  if [ -n "$loader_pid" ]; then
    kill "$loader_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$loader_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$loader_pid" 2>/dev/null || true
    wait "$loader_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---- the package ----
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not build the package"
fi
arch=$(dpkg --print-architecture)
deb="$scratch/out/quarnel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"
say "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# ---- control data ----
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quarnel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6network6 libqt6core6 zlib1g libcap2-bin; do
  # A dependency is a whole package name, alone or with a version.
  grep -Eq "(^|, )$needed( \(|,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# The Russian texts of Qt's own dialogs, which the README promises.
grep -Eq "(^|, )qt6-translations-l10n( \(|,|$)" <<<"$(field Recommends), $depends" \
  || fail "neither Recommends nor Depends names qt6-translations-l10n: Recommends '$(field Recommends)'"
control_scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf -)
grep -Eq '^-rwxr-xr-x .* \./postinst$' <<<"$control_scripts" || fail "no executable postinst: $control_scripts"
grep -Eq '^-rwxr-xr-x .* \./postrm$' <<<"$control_scripts" || fail "no executable postrm: $control_scripts"
maintainer=$(field Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ ]] || fail "the Maintainer is no name and address: $maintainer"
[[ "$maintainer" != *invalid* ]] || fail "the Maintainer's address is a placeholder: $maintainer"

# ---- contents ----
# Every file and link, with its mode and owner; directories left out.
listing=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); line = $1 " " $2 " " $6; for (i = 7; i <= NF; i++) line = line " " $i; print line }' | sort)
expected=$(sort <<EXPECTED
-rwxr-xr-x root/root /usr/lib/quarnel/quarnel
-rw-r--r-- root/root /usr/lib/quarnel/quarnel.mht
lrwxrwxrwx root/root /usr/bin/quarnel -> ../lib/quarnel/quarnel
-rwxr-xr-x root/root /usr/bin/quarnel-rom
-rw-r--r-- root/root /usr/share/applications/quarnel.desktop
-rw-r--r-- root/root /usr/share/icons/hicolor/32x32/apps/quarnel.png
-rw-r--r-- root/root /usr/share/icons/hicolor/48x48/apps/quarnel.png
-rw-r--r-- root/root /usr/share/icons/hicolor/64x64/apps/quarnel.png
-rw-r--r-- root/root /usr/share/icons/hicolor/128x128/apps/quarnel.png
-rw-r--r-- root/root /usr/share/icons/hicolor/256x256/apps/quarnel.png
-rw-r--r-- root/root /usr/share/doc/quarnel/copyright
-rw-r--r-- root/root /usr/share/doc/quarnel/changelog.gz
-rw-r--r-- root/root /usr/share/man/man1/quarnel.1.gz
-rw-r--r-- root/root /usr/share/man/man1/quarnel-rom.1.gz
-rw-r--r-- root/root /usr/share/metainfo/$appstream_id.metainfo.xml
EXPECTED
)
if [ "$listing" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listing") >&2 || true
  fail "the package's files differ from the expected ones (< expected, > packaged)"
fi

root="$scratch/root"
dpkg-deb --extract "$deb" "$root"
dpkg-deb --control "$deb" "$scratch/control"
cmp "$root/usr/lib/quarnel/quarnel.mht" "$source/app/quarnel.mht" || fail "the packaged help is not app/quarnel.mht"
cmp "$root/usr/share/applications/quarnel.desktop" "$source/packaging/linux/quarnel.desktop" \
  || fail "the packaged desktop entry is not packaging/linux/quarnel.desktop"
desktop="$root/usr/share/applications/quarnel.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Exec=quarnel' 'Icon=quarnel' 'Terminal=false'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks '$line'"
done
for key in 'Name' 'Name\[ru\]' 'Comment' 'Comment\[ru\]' 'Categories'; do
  grep -Eq "^$key=.+" "$desktop" || fail "the desktop entry has no $key"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
fi
for size in 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/quarnel.png"
  # The PNG header's width and height, bytes 16 to 23.
  dimensions=$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')
  [ "$dimensions" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$icon is not ${size}x${size}"
done

# The image the loader serves: a ROM image made by the packaged tool, put where the loader
# looks for its default image, beside its real executable.
yes "quarnel packaging payload" | head -c 70000 >"$scratch/payload" || true
"$root/usr/bin/quarnel-rom" pack "$scratch/payload" "$root/usr/lib/quarnel/162-rus.rom" \
  --model PKG --firmware-version 1.0 >/dev/null || fail "the packaged quarnel-rom cannot pack an image"
say "control data, contents, desktop entry, icons and quarnel-rom are as expected"

# ---- Debian's documents, and one version in all of them ----
doc="$root/usr/share/doc/quarnel"
head -1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in the machine-readable format: $(head -1 "$doc/copyright")"
for stanza in '^Files: \*$' '^Copyright: .+' '^License: .+' "^Upstream-Contact: $maintainer\$"; do
  grep -Eq "$stanza" "$doc/copyright" || fail "the copyright file has no line matching $stanza"
done
! grep -Eq '@[A-Z_]+@' "$doc/copyright" || fail "an unconfigured @NAME@ in the copyright file"
changelog_top=$(gzip -dc "$doc/changelog.gz" | head -1)
[ "$changelog_top" = "quarnel ($version) unstable; urgency=medium" ] || fail "the changelog starts: $changelog_top"
gzip -dc "$doc/changelog.gz" | grep -Eq "^ -- $maintainer  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} \+0000$" \
  || fail "the changelog's signature line is not Debian's: $(gzip -dc "$doc/changelog.gz" | grep '^ --')"
for page in quarnel quarnel-rom; do
  man_page="$root/usr/share/man/man1/$page.1.gz"
  gzip -dc "$man_page" | head -1 | grep -qF "\"quarnel $version_text\"" || fail "$page.1 names another version: $(gzip -dc "$man_page" | head -1)"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null) || fail "man cannot show $page.1"
    [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
  fi
done
metainfo="$root/usr/share/metainfo/$appstream_id.metainfo.xml"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -qF '<launchable type="desktop-id">quarnel.desktop</launchable>' "$metainfo" || fail "the metainfo names another desktop entry"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$metainfo" >"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate refuses the metainfo"; }
fi
# The package's version and the programs' name one release: the same number, and a
# stage in the package ("~alpha") exactly when the programs show one ("alfa").
[ "${version%%~*}" = "${version_text%% *}" ] || fail "the package is $version, the programs say $version_text"
if [[ "$version" == *"~"* ]]; then
  [[ "$version_text" == *" "* ]] || fail "the package $version is a pre-release, the programs' $version_text is not"
else
  [[ "$version_text" != *" "* ]] || fail "the package $version is a release, the programs' $version_text is not"
fi
packaged_version=$("$root/usr/bin/quarnel-rom" --version)
[[ "$packaged_version" = "quarnel-rom $version_text (commit "*")" ]] || fail "the packaged quarnel-rom says: $packaged_version"
say "copyright, changelog, manual pages and metainfo are Debian's, and all name $version ($version_text)"

if command -v lintian >/dev/null; then
  # Errors and warnings fail; lintian's notes (I:) and wishes (P:) are left to read.
  lintian --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$scratch/lintian.log" >&2; then
    fail "lintian has errors or warnings for the package"
  fi
  say "lintian: no errors, no warnings ($(grep -c '^[IPX]: ' "$scratch/lintian.log" || true) notes)"
fi

# ---- purge: nothing of the package stays ----
purged="$scratch/purged"
dpkg-deb --extract "$deb" "$purged"
cp "$root/usr/lib/quarnel/162-rus.rom" "$purged/usr/lib/quarnel/162-rus.rom" # put there as old instructions said
mkdir -p "$purged/home/t/.local/share/quarnel"
echo image >"$purged/home/t/.local/share/quarnel/162-rus.rom"
# What dpkg itself removes: the package's own files and the folders it made that are empty.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | while read -r file; do rm -f "$purged$file"; done
[ -f "$purged/usr/lib/quarnel/162-rus.rom" ] && [ ! -e "$purged/usr/lib/quarnel/quarnel" ] || fail "the folder is not as dpkg leaves it before the purge"
DPKG_ROOT="$purged" sh "$scratch/control/postrm" remove || fail "postrm remove failed"
[ -f "$purged/usr/lib/quarnel/162-rus.rom" ] || fail "a remove (not a purge) took the image"
DPKG_ROOT="$purged" sh "$scratch/control/postrm" purge || fail "postrm purge failed"
[ ! -e "$purged/usr/lib/quarnel" ] || fail "the purge left $(find "$purged/usr/lib/quarnel")"
[ -f "$purged/home/t/.local/share/quarnel/162-rus.rom" ] || fail "the purge took the user's own image"
say "a purge leaves no /usr/lib/quarnel and keeps the user's own image"

# ---- port 69 without root ----
if [ "$(id -u)" -ne 0 ]; then
  say "not root: giving the capability and starting the loader as another user are left out"
  exit 0
fi
getcap=$(command -v getcap || echo /usr/sbin/getcap)
loader="$root/usr/lib/quarnel/quarnel"
DPKG_ROOT="$root" sh "$scratch/control/postinst" configure || fail "postinst failed"
"$getcap" "$loader" | grep -q 'cap_net_bind_service=ep' || fail "postinst gave no capability: $("$getcap" "$loader")"
say "postinst gave the loader cap_net_bind_service"

if [ -n "$(ss -H -uln 'sport = :69')" ]; then
  say "UDP port 69 is held by another program here; the loader's start is skipped"
  exit 77
fi
user=nobody
uid=$(id -u "$user") || fail "no user $user"
gid=$(id -g "$user")
chmod -R a+rX "$scratch"
# Qt wants a runtime folder of the user's own; in the scratch folder it goes with it.
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
chown "$uid:$gid" "$runtime"

setpriv --reuid="$uid" --regid="$gid" --clear-groups \
  env -i PATH=/usr/bin:/bin HOME=/nonexistent XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/quarnel" >"$scratch/loader.log" 2>&1 &
loader_pid=$!

bound=
for _ in $(seq 100); do
  if ss -H -ulnp 'sport = :69' | grep -q "pid=$loader_pid,"; then
    bound=yes
    break
  fi
  kill -0 "$loader_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$bound" ]; then
  cat "$scratch/loader.log" >&2
  fail "the loader, started as $user, did not bind UDP port 69 within 10 s"
fi
real_uid=$(awk '/^Uid:/ { print $2 }' "/proc/$loader_pid/status")
[ "$real_uid" = "$uid" ] || fail "the loader runs as uid $real_uid, not $user's $uid"
say "the loader, started as $user through /usr/bin/quarnel, holds UDP port 69"

curl --silent --show-error --max-time 30 --output "$scratch/received" "tftp://127.0.0.1/anything" \
  || fail "no TFTP answer from the loader on 127.0.0.1:69"
cmp "$scratch/received" "$scratch/payload" || fail "the loader served other bytes than the default image's payload"
say "a TFTP request on 127.0.0.1:69 got the default image's payload, $(stat -c %s "$scratch/received") bytes"
