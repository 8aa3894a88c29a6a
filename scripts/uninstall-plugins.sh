#!/usr/bin/env bash
# Removes exactly what scripts/install-plugins.sh installed for the user (its
# list of files), then the folders it created if they are empty; nothing else.
#   scripts/uninstall-plugins.sh [HOME_DIR]
set -euo pipefail
home="${1:-$HOME}"
record="$home/.local/share/halvorine-mbc/installed-files"
[ -f "$record" ] || { echo "nothing to remove: $record does not exist"; exit 0; }

dirs=()
while IFS= read -r path; do
    case "$path" in
        "dir $home"/*) dirs+=("${path#dir }"); continue ;;
        "$home"/*) ;;
        *) echo "skipping $path: not under $home"; continue ;;
    esac
    if [ -e "$path" ] || [ -L "$path" ]; then
        rm -rf -- "$path"
        echo "removed $path"
    fi
done < "$record"
rm -f -- "$record"

# Folders the install created, deepest first, if nothing else lives in them now.
for ((i = ${#dirs[@]} - 1; i >= 0; --i)); do
    rmdir -- "${dirs[i]}" 2>/dev/null || true
done
