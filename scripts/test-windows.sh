#!/usr/bin/env bash
# Builds the Windows Lumetta.vst3 when needed (scripts/build-windows.sh) and
# runs every check of it with CTest under a virtual X display:
#   - the module file: exactly the three VST3 exports, only Windows system
#     DLLs imported, and the version resource read back;
#   - under Wine, the VST3 test host: entry and exit functions, the factory and
#     its two classes, buses, the seven parameters and their texts, state save
#     and restore, and the editor opening and painting in a window;
#   - the Windows render of a fixed programme against the Linux build's render
#     of the same programme (the same host built for Linux, in
#     build/windows/linux-reference).
# Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LUMETTA_WINDOWS_TEST_PACKAGES=(wine wine64 icoutils xvfb xauth)

started=$SECONDS
lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}" "${LUMETTA_WINDOWS_TEST_PACKAGES[@]}"

reference="$LUMETTA_ROOT/build/windows/linux-reference"
cmake -S "$LUMETTA_ROOT/tests/windows" -B "$reference" -DCMAKE_BUILD_TYPE=Release
cmake --build "$reference" -j "$LUMETTA_JOBS"

"$LUMETTA_ROOT/scripts/build-windows.sh" \
    -DLUMETTA_LINUX_REFERENCE_HOST="$reference/LumettaVst3Host" \
    -DLUMETTA_LINUX_REFERENCE_BUNDLE="$reference/lumetta/Lumetta_artefacts/Release/VST3/Lumetta.vst3"
built=$SECONDS

status=0
(cd "$LUMETTA_ROOT/build/windows" &&
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
        ctest --output-on-failure --timeout 300 -j "$LUMETTA_JOBS") || status=1

echo "Windows part: $((built - started)) s to install and build, $((SECONDS - built)) s of checks"
exit $status
