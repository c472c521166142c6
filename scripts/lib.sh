# Shared by scripts/run and scripts/test: install what is missing, configure, build.
# shellcheck shell=bash

ZINOSKOP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZINOSKOP_BUILD="$ZINOSKOP_ROOT/build"

# Debian packages the build and the program need at run time. Droid Sans Fallback draws
# Japanese and Chinese text (7 MB, where Noto CJK takes 90), Lexi Gulim Korean (1.6 MB, where
# Nanum and Un take 33); libgs-common holds the
# default CMYK profile (SWOP) for CMYK JPEGs that embed none; Symbola the symbols of
# metafiles' Wingdings and Webdings.
ZINOSKOP_RUN_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libwmf-dev
    libfontconfig-dev libjpeg62-turbo-dev liblcms2-dev zlib1g-dev libxcb1-dev libgs-common
    libgif-dev
    fonts-dejavu-core fonts-liberation2 fonts-droid-fallback fonts-lexi-gulim fonts-symbola)
# What the tests need besides: a real X server with a window manager, input events,
# screenshots; Qt's platform interface, to queue input as a window system does; a Wayland
# compositor and Qt's Wayland platform; an accessibility bus and a client that reads it; the
# desktop's validators and what builds and reads the Debian package; colord's test profiles to
# tag pictures with; the format check and the analyser; a face named with its style (DejaVu Sans
# Light); FUSE, to make a slow medium of; cjpeg, to make big JPEGs quickly; for the benchmark's
# start on a real X server, X's input and damage extensions.
ZINOSKOP_TEST_PACKAGES=(xvfb xauth openbox xdotool x11-utils imagemagick qt6-base-private-dev
    weston qt6-wayland
    dbus-daemon at-spi2-core python3-pyatspi
    desktop-file-utils appstream dpkg-dev file binutils colord-data clang-format clang-tidy
    fonts-dejavu-extra libfuse3-dev fuse3 libjpeg-turbo-progs libxtst-dev libxdamage-dev)
# scripts/compare-wmf: LibreOffice's drawings to hold ours against, ImageMagick to compare.
ZINOSKOP_COMPARE_PACKAGES=(libreoffice-draw imagemagick)

# What scripts/fuzz needs besides: clang and its libFuzzer and sanitizer runtimes.
ZINOSKOP_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Installs the named Debian packages that are not installed yet.
zinoskop_install() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

zinoskop_build() {
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$ZINOSKOP_ROOT" -B "$ZINOSKOP_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZINOSKOP_WERROR="$werror" >/dev/null
    cmake --build "$ZINOSKOP_BUILD" --parallel "$(nproc)"
}
