#!/usr/bin/env bash
# Installs what the build needs, builds Lumetta.vst3 in Release and installs it
# into ~/.vst3, where VST3 hosts on Linux look for per-user plug-ins.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}"
lumetta_build_tree release Release

bundle="$LUMETTA_ROOT/build/release/Lumetta_artefacts/Release/VST3/Lumetta.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Lumetta.vst3"
cp -R "$bundle" "$destination/"
echo "Installed $destination/Lumetta.vst3"
