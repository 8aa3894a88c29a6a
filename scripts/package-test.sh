#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors), installs it on
# this machine, checks that LV2 hosts find the plug-in in the system folder
# and that every file is where hosts and desktops look, then removes it and
# checks that nothing is left behind. Needs root (or sudo).
#   scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

deb="$("$root/scripts/package.sh" "$build" | tail -n 1)"
echo "built $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Depends

lintian --tag-display-limit 0 "$deb" > "$build/package/lintian.txt" 2>&1 || true
cat "$build/package/lintian.txt"
if grep -q '^E:' "$build/package/lintian.txt"; then
    echo "lintian reports errors"
    exit 1
fi

if dpkg-query -W -f='${Status}' halvorine-mbc 2>/dev/null | grep -q "install ok installed"; then
    echo "halvorine-mbc is already installed on this machine: not touching it"
    exit 1
fi
files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')"
trap '$sudo dpkg --purge halvorine-mbc >/dev/null 2>&1 || true' EXIT
$sudo dpkg -i "$deb" >/dev/null

# lilv (what jalv and Ardour use) finds the bundle with no LV2_PATH set.
info="$(env -u LV2_PATH HOME="$(mktemp -d)" lv2info urn:halvorine:mbc 2>&1 || true)"
grep -q "Name:.*Halvorine MBC" <<< "$info" || { echo "$info"; echo "lv2info does not find urn:halvorine:mbc in the system folders"; exit 1; }
echo "lv2info finds urn:halvorine:mbc in /usr/lib/lv2"
for f in "/usr/lib/vst3/Halvorine MBC.vst3" "/usr/lib/clap/Halvorine MBC.clap" /usr/bin/halvorine-mbc /usr/bin/mbc-render \
         /usr/share/applications/halvorine-mbc.desktop /usr/share/icons/hicolor/scalable/apps/halvorine-mbc.svg; do
    [ -e "$f" ] || { echo "missing after install: $f"; exit 1; }
done
programs="$(mbc-render --list-programs)"
grep -q "Master Bus Compression (Medium)" <<< "$programs" || { echo "installed mbc-render does not run"; exit 1; }
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/halvorine-mbc.desktop
fi

$sudo dpkg --purge halvorine-mbc >/dev/null
trap - EXIT
left=0
while IFS= read -r f; do
    if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
done <<< "$files"
for d in "/usr/lib/vst3/Halvorine MBC.vst3" "/usr/lib/lv2/Halvorine MBC.lv2" /usr/share/doc/halvorine-mbc; do
    if [ -e "$d" ]; then echo "left behind: $d"; left=1; fi
done
[ "$left" -eq 0 ] || exit 1
echo "installed, found by an LV2 host, and removed without a trace"

# The user install from source and its uninstall: everything it put in a
# fresh home goes again, and what was there before stays.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.lv2/another.lv2" "$home/.local/bin"
touch "$home/.lv2/another.lv2/manifest.ttl" "$home/.local/bin/another-tool"
before="$(cd "$home" && find . | sort)"
"$root/scripts/install-plugins.sh" "$build" "$home" > /dev/null
[ -e "$home/.clap/Halvorine MBC.clap" ] || { echo "install-plugins.sh did not install the CLAP"; exit 1; }
# An LV2 host scanning the folder finds the plug-in and nothing it cannot read.
lv2list="$(LV2_PATH="$home/.lv2" lv2ls 2>&1)"
grep -qx "urn:halvorine:mbc" <<< "$lv2list" || { echo "$lv2list"; echo "lv2ls does not list the installed LV2"; exit 1; }
! grep -i "error" <<< "$lv2list" | grep -q "Halvorine" || { echo "$lv2list"; echo "an LV2 host reports errors reading what was installed in ~/.lv2"; exit 1; }
"$root/scripts/uninstall-plugins.sh" "$home" > /dev/null
after="$(cd "$home" && find . | sort)"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); echo "uninstall-plugins.sh left the home changed"; exit 1; }
echo "install-plugins.sh and uninstall-plugins.sh leave a home as it was"
