#!/usr/bin/env bash
# The Debian package of the build tree (scripts/debian/package): lintian finds
# no error in it, and it holds what `cmake --install` installs under /usr, the
# keepers in the program's own libexec folder, Debian's copyright and
# changelog, and the libraries its programs need as dependencies.
#   tests/deb.sh BUILD-DIR SOURCE-DIR
set -euo pipefail

build=$1
src=$2
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (packages dpkg-dev, lintian)" >&2; exit 1; }
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb=$("$src/scripts/debian/package" "$out" "$build")
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "wirulak_${version}_$(dpkg --print-architecture).deb" ] || fail "named $(basename "$deb")"

# Errors fail the package; warnings are shown and fail it too, for a package
# of ours has no excuse for one. Informational tags are shown only.
lintian --no-tag-display-limit "$deb" | tee "$out/lintian.txt"
! grep -q '^[EW]: ' "$out/lintian.txt" || fail "lintian: $(grep -c '^[EW]: ' "$out/lintian.txt") errors or warnings"
echo "ok: lintian"

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
# Everything cmake installs, under /usr, with nothing left out.
installed=$(mktemp -d -p "$out")
DESTDIR=$installed cmake --install "$build" --prefix /usr >/dev/null
while IFS= read -r file; do
    case $file in /usr/share/man/*) file=$file.gz ;; esac
    grep -qxF "$file" <<<"$files" || fail "the package lacks $file, which cmake installs"
done < <(cd "$installed" && find . -type f | sed 's|^\.||')
stray=$(grep -v -e '^/$' -e '^/usr/' <<<"$files" || true)
[ -z "$stray" ] || fail "outside /usr: $stray"
for file in /usr/bin/wirulak /usr/bin/wirulak-mix /usr/libexec/wirulak/wirulak-keeper /usr/libexec/wirulak/wirulak-wayland-keeper \
    /usr/share/applications/org.example.wirulak.desktop /usr/share/metainfo/org.example.wirulak.metainfo.xml \
    /usr/share/icons/hicolor/256x256/apps/org.example.wirulak.png /usr/share/man/man1/wirulak.1.gz \
    /usr/share/doc/wirulak/copyright /usr/share/doc/wirulak/changelog.gz; do
    grep -qxF "$file" <<<"$files" || fail "the package lacks $file"
done
echo "ok: contents"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libgif7; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
echo "ok: depends on $depends"
