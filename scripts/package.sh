#!/usr/bin/env bash
# Builds halvorine-mbc_VERSION_amd64.deb from a release build tree: the VST3,
# LV2 and CLAP bundles where hosts scan (/usr/lib/vst3, /usr/lib/lv2,
# /usr/lib/clap), the Standalone app with a desktop entry and icon, mbc-render,
# the manual and the factory programs as VST3 presets. Depends comes from the
# shared libraries the binaries link (dpkg-shlibdeps).
#   scripts/package.sh [BUILD_DIR] [OUT_DIR]      (prints the .deb's path last)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
out="${2:-$build/package}"
artefacts="$build/processor/HalvorineMBC_artefacts/Release"
version="$(sed -n 's/^project(HalvorineMBC VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name=halvorine-mbc
deb="$out/${name}_${version}_amd64.deb"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/pkg"
doc="$pkg/usr/share/doc/$name"
install -d "$pkg/DEBIAN" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$pkg/usr/lib/clap" "$pkg/usr/bin" \
    "$pkg/usr/share/applications" "$pkg/usr/share/icons/hicolor/scalable/apps" "$doc" \
    "$pkg/usr/share/vst3/presets/Halvorine/Halvorine MBC"

cp -R "$artefacts/VST3/Halvorine MBC.vst3" "$pkg/usr/lib/vst3/"
cp -R "$artefacts/LV2/Halvorine MBC.lv2" "$pkg/usr/lib/lv2/"
install -m 644 "$artefacts/CLAP/Halvorine MBC.clap" "$pkg/usr/lib/clap/"
install -m 755 "$artefacts/Standalone/Halvorine MBC" "$pkg/usr/bin/$name"
install -m 755 "$build/tools/mbc-render/mbc-render" "$pkg/usr/bin/mbc-render"
install -m 644 "$build"/presets/vst3/*.vstpreset "$pkg/usr/share/vst3/presets/Halvorine/Halvorine MBC/"
install -m 644 "$root/resources/icons/$name.svg" "$pkg/usr/share/icons/hicolor/scalable/apps/$name.svg"
install -m 644 "$root/docs/manual.html" "$doc/manual.html"
cat > "$pkg/usr/share/applications/$name.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Halvorine MBC
GenericName=Multiband Compressor
Comment=Four-band compressor for mixing and mastering
Exec=$name
Icon=$name
Terminal=false
Categories=AudioVideo;Audio;
Keywords=compressor;multiband;mastering;
DESKTOP
chmod 644 "$pkg/usr/share/applications/$name.desktop"

# Shared objects are stripped of debugging data and have no execute bit.
find "$pkg/usr/lib" -type f -name '*.so' -exec chmod 644 {} + -exec strip --strip-unneeded {} +
strip --strip-unneeded "$pkg/usr/bin/$name" "$pkg/usr/bin/mbc-render" "$pkg/usr/lib/clap/Halvorine MBC.clap"
find "$pkg" -type d -exec chmod 755 {} +

cat > "$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Halvorine MBC
Source: https://halvorine.example

Files: *
Copyright: Halvorine
License: GPL-3+
 On Debian systems the full text of the GNU General Public License version 3
 is in /usr/share/common-licenses/GPL-3.

Files: third_party/clap-juce-extensions/*
Copyright: 2019-2020 Paul Walker; 2021 Alexandre Bique
License: MIT
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of this software and associated documentation files (the "Software"), to deal
 in the Software without restriction, including without limitation the rights
 to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
 copies of the Software, and to permit persons to whom the Software is
 furnished to do so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in
 all copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
 SOFTWARE.
COPYRIGHT
printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Halvorine <plugins@halvorine.example>  %s\n' \
    "$name" "$version" "$version" "$(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}")" \
    | gzip -9n > "$doc/changelog.gz"
chmod 644 "$doc"/*

# Depends: what the shipped binaries link, as dpkg-shlibdeps finds it.
mkdir -p "$stage/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$name" "$name" > "$stage/debian/control"
objects=("$pkg/usr/bin/$name" "$pkg/usr/bin/mbc-render" "$pkg/usr/lib/clap/Halvorine MBC.clap")
while IFS= read -r -d '' so; do objects+=("$so"); done < <(find "$pkg/usr/lib" -name '*.so' -print0)
depends="$(cd "$stage" && dpkg-shlibdeps -O "${objects[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"

cat > "$pkg/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: amd64
Maintainer: Halvorine <plugins@halvorine.example>
Installed-Size: $(du -sk "$pkg/usr" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Homepage: https://halvorine.example
Description: multiband compressor plug-in (VST3, LV2, CLAP, standalone)
 Halvorine MBC splits the signal into up to four bands with Linkwitz-Riley
 crossovers that sum back flat and compresses each band on its own, for
 mixing and mastering music and dialogue. It comes as VST3, LV2 and CLAP
 plug-ins, a standalone application for ALSA and JACK, and mbc-render for
 rendering files offline.
CONTROL
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
