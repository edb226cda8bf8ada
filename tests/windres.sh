#!/usr/bin/env bash
# The Windows resource script (resources/wirulak.rc) compiled the way a
# mingw-w64 build compiles it, to a COFF object, and read back: the icon group
# MAINICON with its three 32-bit images, and the version resource entry by entry.
#   tests/windres.sh SOURCE-DIR PROJECT-VERSION
# Exits 77 (skipped) when Debian's x86_64-w64-mingw32-windres is missing.
set -euo pipefail

src=$1
version=$2
windres=${WINDRES:-x86_64-w64-mingw32-windres}
if ! command -v "$windres" >/dev/null; then
    echo "SKIP: $windres not found (Debian package binutils-mingw-w64-x86-64)"
    exit 77
fi
# Without the cross compiler installed, the host's C preprocessor does the job.
preprocessor=()
command -v x86_64-w64-mingw32-gcc >/dev/null || preprocessor=(--preprocessor=cpp)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$windres" "${preprocessor[@]}" -I "$src/resources" -i "$src/resources/wirulak.rc" -O coff -o "$tmp/wirulak-rc.o"
"$windres" -J coff -i "$tmp/wirulak-rc.o" -O rc -o "$tmp/back.rc"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The icon group: 16, 32 and 48 pixels at 32 bits per pixel, in that order.
sed -n '/^"MAINICON" 14 /,/^END/p' "$tmp/back.rc" >"$tmp/icon"
grep -q 'Has 3 elements' "$tmp/icon" || fail "MAINICON does not hold 3 images: $(cat "$tmp/icon")"
sizes=$(sed -n 's/^ *"\\\([0-7]*\)\\\([0-7]*\)\\000\\000", 1, \([0-9]*\),.*/\1 \2 \3/p' "$tmp/icon" |
    while read -r w h bits; do echo -n "$((8#$w))x$((8#$h))@$bits "; done)
[ "$sizes" = "16x16@32 32x32@32 48x48@32 " ] || fail "MAINICON images: expected 16x16@32 32x32@32 48x48@32, got $sizes"
echo "ok: MAINICON has 16, 32 and 48 px images with 32 bits per pixel"

# The version resource as windres writes it back: zero flags are left out;
# non-ASCII letters appear as UTF-16 code points, so the Polish letters prove
# that the script's Windows-1250 bytes were read with the right code page.
cat >"$tmp/expected" <<'END_OF_VERSION'
1 VERSIONINFO
 FILEVERSION 0, 1, 0, 0
 PRODUCTVERSION 0, 1, 0, 0
 FILEOS 0x4
 FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041504E2"
    BEGIN
      VALUE "CompanyName", "wIrUlAk developers"
      VALUE "FileDescription", "wIrUlAk"
      VALUE "FileVersion", "0.1.0.0"
      VALUE "InternalName", ""
      VALUE "LegalCopyright", L"Copyright \251 2026 wIrUlAk developers"
      VALUE "LegalTrademarks", L"Brak zastrze\x017conych znak\363w towarowych"
      VALUE "OriginalFilename", ""
      VALUE "ProductName", "wIrUlAk"
      VALUE "ProductVersion", "1.0.0.0"
      VALUE "Comments", L"Miesza wielko\x015b\x0107 liter tekstu: ka\x017cda litera losowo wielka lub ma\x0142a"
      VALUE "url", "https://wirulak.example.org/"
      VALUE "e-mail", "wirulak@example.org"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x415, 1250
  END
END
END_OF_VERSION
sed -n '/^1 VERSIONINFO/,/^END/p' "$tmp/back.rc" >"$tmp/actual"
diff -u "$tmp/expected" "$tmp/actual" || fail "the version resource differs (- expected, + actual)"
echo "ok: version resource"

# The file version of the resource is the project's version, which the program reports to Qt.
[ "$version" = "0.1.0.0" ] || fail "project version $version, the resource says 0.1.0.0"
grep -q '^LANGUAGE 21, 1$' "$tmp/back.rc" || fail "the resources are not tagged Polish"
echo "ok: project version and resource language"
