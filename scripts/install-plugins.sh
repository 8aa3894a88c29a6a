#!/usr/bin/env bash
# Installs the built plug-ins for the current user, where hosts look for them,
# with the user's manual beside each ("Halvorine MBC Manual.html"; inside the
# LV2 bundle, since LV2 hosts take every entry of ~/.lv2 for a bundle):
#   ~/.vst3/Halvorine MBC.vst3, ~/.lv2/Halvorine MBC.lv2, ~/.clap/Halvorine MBC.clap,
#   the Standalone app as ~/.local/bin/Halvorine MBC (its manual in
#   ~/.local/share/doc/halvorine-mbc), and the 22 factory programs
#   as VST3 presets in ~/.vst3/presets/Halvorine/Halvorine MBC/.
#   scripts/install-plugins.sh [BUILD_DIR] [HOME_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
home="${2:-$HOME}"
artefacts="$build/processor/HalvorineMBC_artefacts/Release"
manual="$root/docs/manual.html"

# Every path installed is listed here, so that scripts/uninstall-plugins.sh
# removes exactly what was installed.
# Folders it creates are listed too (as "dir PATH"), deepest last.
record="$home/.local/share/halvorine-mbc/installed-files"
created=()
if [ -f "$record" ]; then # an earlier install's folders are still this install's
    while IFS= read -r line; do
        [[ "$line" == "dir "* ]] && created+=("$line")
    done < "$record"
fi
for dir in "$home/.vst3" "$home/.vst3/presets" "$home/.vst3/presets/Halvorine" "$home/.vst3/presets/Halvorine/Halvorine MBC" \
           "$home/.lv2" "$home/.clap" "$home/.local" "$home/.local/bin" "$home/.local/share" "$home/.local/share/doc" \
           "$home/.local/share/doc/halvorine-mbc" "$home/.local/share/halvorine-mbc"; do
    [ -d "$dir" ] || created+=("dir $dir")
done
mkdir -p "$(dirname "$record")"
[ "${#created[@]}" -eq 0 ] && : > "$record" || printf '%s\n' "${created[@]}" > "$record"
installed() { printf '%s\n' "$@" >> "$record"; }

install_bundle() {  # SOURCE_BUNDLE DEST_FOLDER [MANUAL_FOLDER]
    local name manual_dir
    name="$(basename "$1")"
    mkdir -p "$2"
    rm -rf "${2:?}/$name"
    cp -R "$1" "$2/$name"
    manual_dir="${3:-$2}"
    cp "$manual" "$manual_dir/Halvorine MBC Manual.html"
    installed "$2/$name"
    [ "$manual_dir" = "$2" ] && installed "$2/Halvorine MBC Manual.html"
    echo "installed $2/$name"
}

# Earlier installs left the LV2's manual loose in ~/.lv2, where hosts complain about it.
rm -f "$home/.lv2/Halvorine MBC Manual.html"
install_bundle "$artefacts/VST3/Halvorine MBC.vst3" "$home/.vst3"
install_bundle "$artefacts/LV2/Halvorine MBC.lv2" "$home/.lv2" "$home/.lv2/Halvorine MBC.lv2"
install_bundle "$artefacts/CLAP/Halvorine MBC.clap" "$home/.clap"
mkdir -p "$home/.local/bin"
install -m 755 "$artefacts/Standalone/Halvorine MBC" "$home/.local/bin/Halvorine MBC"
install -D -m 644 "$manual" "$home/.local/share/doc/halvorine-mbc/Halvorine MBC Manual.html"
installed "$home/.local/bin/Halvorine MBC" "$home/.local/share/doc/halvorine-mbc/Halvorine MBC Manual.html"
echo "installed $home/.local/bin/Halvorine MBC"

presets="$home/.vst3/presets/Halvorine/Halvorine MBC"
mkdir -p "$presets"
for preset in "$build"/presets/vst3/*.vstpreset; do
    cp "$preset" "$presets/"
    installed "$presets/$(basename "$preset")"
done
echo "installed the factory programs as VST3 presets in $presets"
