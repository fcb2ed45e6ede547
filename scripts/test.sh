#!/usr/bin/env bash
# Installs what the build and the tests need, builds the tests (Debug, with the
# framework's leak detector and assertions) and the benchmark (Release), and
# runs all of them with CTest under a virtual X display; then the sanitizer,
# fuzz and Windows runs. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}" "${LUMETTA_TEST_PACKAGES[@]}"

lumetta_build_tree debug Debug -DLUMETTA_BUILD_TESTS=ON
lumetta_build_tree release Release -DLUMETTA_BUILD_BENCHMARKS=ON

status=0
for tree in debug release; do
    (cd "$LUMETTA_ROOT/build/$tree" &&
        xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
            ctest --output-on-failure --timeout 900 -j "$LUMETTA_JOBS") || status=1
done

# The robustness runs: every test again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, the threaded tests under
# ThreadSanitizer, and a bounded run of each fuzz target.
"$LUMETTA_ROOT/scripts/test-sanitizers.sh" || status=1
"$LUMETTA_ROOT/scripts/test-fuzz.sh" || status=1

# The Windows build, cross-compiled with MinGW-w64 and checked under Wine,
# after the Linux results so that a Windows failure is easy to tell apart.
"$LUMETTA_ROOT/scripts/test-windows.sh" || status=1
exit $status
