#!/usr/bin/env bash
# `cmake --install` of the build tree into a temporary DESTDIR, under a prefix
# other than /usr: the program, its keepers, the desktop entry, the AppStream
# metainfo and the hicolor icons land where desktops look for them and pass the
# validators; the build's uninstall target takes them all away again.
#   tests/install.sh BUILD-DIR SOURCE-DIR
set -euo pipefail

build=$1
src=$2
id=org.example.wirulak
prefix=/opt/wirulak
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (packages desktop-file-utils, appstream)" >&2; exit 1; }
done

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >/dev/null
root=$destdir$prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# DESTDIR honoured: everything lands under the prefix inside it.
stray=$(cd "$destdir" && find . -type f ! -path ".$prefix/*")
[ -z "$stray" ] || fail "installed outside $prefix: $stray"

[ -x "$root/bin/wirulak" ] || fail "bin/wirulak missing"
"$root/bin/wirulak-mix" --version | grep -q '^wirulak-mix ' || fail "bin/wirulak-mix missing or not running"
# The keepers in a folder of the program's own, where it looks for them.
for keeper in wirulak-keeper wirulak-wayland-keeper; do
    [ -x "$root/libexec/wirulak/$keeper" ] || fail "libexec/wirulak/$keeper missing"
done
desktop=$root/share/applications/$id.desktop
metainfo=$root/share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "$id.desktop missing"
[ -f "$metainfo" ] || fail "$id.metainfo.xml missing"

# The entry starts the installed program and names an installed icon.
key() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$root/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not in bin/"
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon), expected $id"
[ "$(key StartupWMClass)" = wirulak ] || fail "StartupWMClass=$(key StartupWMClass), expected wirulak"
echo "ok: program and desktop entry installed"

# Width and height of a PNG, from its IHDR chunk.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}

# Each icon is a PNG of its directory's size.
for size in 16 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -f "$png" ] || fail "icon $png missing"
    read -r w h < <(png_size "$png")
    [ "$w $h" = "$size $size" ] || fail "icon ${size}x${size} is $w x $h"
done
echo "ok: icons at 16 to 256 px"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "ok: desktop-file-validate"
# --pedantic: warnings fail the test too. validate-tree also checks that the
# metainfo's launchable and the desktop entry go together.
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net --pedantic "$root" || fail "appstreamcli validate-tree"
echo "ok: appstreamcli validate"

# The screenshot the metainfo announces is the one scripts/screenshot made.
read -r w h < <(png_size "$src/docs/screenshot-main.png")
grep -q "<image type=\"source\" width=\"$w\" height=\"$h\">https://wirulak.example.org/screenshots/main-window.png</image>" "$metainfo" ||
    fail "the metainfo's screenshot is not docs/screenshot-main.png ($w x $h)"
echo "ok: screenshot reference"

# The uninstall target removes all of it, the keepers' folder too.
DESTDIR=$destdir cmake --build "$build" --target uninstall >/dev/null
left=$(cd "$destdir" && find . -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
[ ! -e "$root/libexec/wirulak" ] || fail "libexec/wirulak left after uninstall"
echo "ok: uninstall"
