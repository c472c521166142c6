#!/usr/bin/env bash
# What a person installs: `cmake --install` puts the binary, the desktop entry, the AppStream
# metainfo and the icons in their FHS places, each valid by the desktop's own tools; the
# Debian package holds the same, and depends on a package for every library the binary links,
# and on the fonts; it recommends Qt's Wayland platform.
# Usage: package.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
rm -rf "$2"
mkdir -p "$2"
work=$(realpath "$2")
id=io.github.zinoskop.Zinoskop
sizes=(16 22 24 32 48 64 128 256)

fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps file readelf identify; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# The files a desktop looks for, below a prefix.
installed=(bin/zinoskop share/applications/$id.desktop share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg share/doc/zinoskop/copyright)
for size in "${sizes[@]}"; do
    installed+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "${installed[@]}"; do
    [ -f "$prefix/$file" ] || fail "cmake --install put no $file"
done
[ -x "$prefix/bin/zinoskop" ] || fail "the installed binary cannot be run"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo is not valid"
grep -qx "Exec=zinoskop" "$prefix/share/applications/$id.desktop" || fail "the entry runs something else"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the entry names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo launches another entry"
for size in "${sizes[@]}"; do
    got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
echo "installed: ${#installed[@]} files, entry and metainfo valid"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
version=$(awk -F= '/^CMAKE_PROJECT_VERSION:/ { print $2 }' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = zinoskop ] || fail "the package has another name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package is not version $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "the package is for another architecture"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for file in "${installed[@]}"; do
    grep -qx "./usr/$file" <<<"$contents" || fail "the package holds no /usr/$file"
done

# Every package named in Depends, without versions or alternatives.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d')
echo "depends: $(tr '\n' ' ' <<<"$depends")"
for needed in fonts-dejavu-core fonts-liberation2 fonts-droid-fallback fonts-lexi-gulim fonts-symbola \
    libgs-common; do
    grep -qx "$needed" <<<"$depends" || fail "no dependency on $needed"
done
recommends=$(dpkg-deb -f "$deb" Recommends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d')
grep -qx qt6-wayland <<<"$recommends" || fail "qt6-wayland is not recommended"
! grep -q -- '-dev$' <<<"$depends" || fail "a build package among the dependencies"

# The package that holds each library the packaged binary links must be a dependency.
dpkg-deb -x "$deb" "$work/unpacked"
binary="$work/unpacked/usr/bin/zinoskop"
owner() {
    local path=$1 other
    other=$([[ $path == /usr/* ]] && echo "${path#/usr}" || echo "/usr$path")
    { dpkg -S "$path" 2>/dev/null || dpkg -S "$other" 2>/dev/null; } | head -n1 | cut -d: -f1
}
libraries=0
for soname in $(readelf -d "$binary" | awk '/NEEDED/ { gsub(/[][]/, "", $NF); print $NF }'); do
    # The dynamic loader is listed by its path alone.
    path=$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 } $1 ~ ("/" so "$") { print $1 }')
    [ -n "$path" ] || fail "$soname is not found on this system"
    package=$(owner "$path")
    [ -n "$package" ] || fail "no Debian package holds $path"
    grep -qx "$package" <<<"$depends" || fail "$soname comes from $package, which is no dependency"
    libraries=$((libraries + 1))
done
[ $libraries -gt 0 ] || fail "the binary links no library, which cannot be"
echo "the package depends on the owners of all $libraries libraries the binary links"
echo "1 passed, 0 failed"
