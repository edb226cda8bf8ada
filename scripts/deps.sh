#!/usr/bin/env bash
# Installs the Debian packages the program needs: `deps.sh run` for building
# and running it, `deps.sh test` for the tests and benchmarks as well.
# Runs apt-get as root, or through sudo.
set -euo pipefail

# Building and running.
RUN_PACKAGES=(
    cmake
    ninja-build
    g++
    pkg-config
    qt6-base-dev
    # Qt's platform interface, through which input held back during a paste
    # goes to the windows again.
    qt6-base-private-dev
    libgif-dev
    libxcb1-dev
    libwayland-dev
    wayland-protocols
    qt6-wayland
    fonts-wine
)

# Tests, benchmarks and checks on top of that.
TEST_PACKAGES=(
    xvfb
    xauth
    openbox
    xdotool
    xclip
    wmctrl
    procps
    x11-utils
    # The cursor the pointer shows, read by the tests' X11 peer (XFixes).
    libxcb-xfixes0-dev
    libbenchmark-dev
    clang-format
    desktop-file-utils
    appstream
    binutils-mingw-w64-x86-64
    imagemagick
    sway
    xwayland
    x11-xserver-utils
    wl-clipboard
    wtype
    jq
    grim
    # The other Wayland desktops: KWin with the protocol its test input
    # client speaks and KDE's service cache, which tells KWin to trust that
    # client; GNOME Shell; their private D-Bus buses and the calls on them.
    kwin-wayland
    plasma-wayland-protocols
    kded5
    libkf5service-bin
    gnome-shell
    dbus-daemon
    libglib2.0-bin
    # A screen reader's side: a session bus (above), the accessibility bus
    # and an AT-SPI client.
    dbus-bin
    at-spi2-core
    python3-pyatspi
    # The Debian package's checker.
    lintian
    # Windows: the cross compilers, Debian's Qt tools for the static Qt, the
    # sources' unpacker, wine for the tests, the faces wine shows them
    # (DejaVu, and Tahoma from fonts-wine above) and zip for the users'
    # archive.
    g++-mingw-w64-x86-64-posix
    mingw-w64-x86-64-dev
    qt6-base-dev-tools
    dpkg-dev
    xz-utils
    wine64
    fonts-dejavu-core
    zip
)

case "${1:-}" in
run) packages=("${RUN_PACKAGES[@]}") ;;
test) packages=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
