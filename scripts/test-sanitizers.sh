#!/usr/bin/env bash
# Builds the tests with the sanitizers and runs them with CTest under a virtual
# X display. Exits non-zero on any failure or sanitizer report.
#
#   build/asan  every test, with AddressSanitizer, UndefinedBehaviorSanitizer
#               and LeakSanitizer (Debug, with the framework's leak detector
#               and assertions as in the plain test tree)
#   build/tsan  with ThreadSanitizer, only the test programs whose threads meet
#               (LUMETTA_TSAN_TARGETS, by default the concurrency test and the
#               update check's tests), so that only they and the plug-in code
#               they link are built
#
# Both trees use clang: its sanitizer runtime also serves the plug-in library
# that the host tests load. Suppressions, for framework and system code only,
# go into tests/sanitizers/<asan|lsan|tsan>.supp, each with the reason it is
# not ours. Undefined behaviour stops the program at once, before any
# suppression is read, so a framework function would be left out of that
# check at compile time instead (clang's -fsanitize-ignorelist).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}" "${LUMETTA_TEST_PACKAGES[@]}" clang libclang-rt-14-dev

read -r -a tsan_targets <<< "${LUMETTA_TSAN_TARGETS:-LumettaConcurrencyTests WendleTests}"
clang_tree=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMETTA_BUILD_TESTS=ON)

# The suppression file of one tool, as an option, when there is one.
suppressions() {
    local file="$LUMETTA_ROOT/tests/sanitizers/$1.supp"
    if [ -f "$file" ]; then
        echo ":suppressions=$file"
    fi
}

# A sanitizer report ends the program with a failure; leaks are reported at exit.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1$(suppressions asan)"
export LSAN_OPTIONS="print_suppressions=0$(suppressions lsan)"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:print_suppressions=0$(suppressions tsan)"

run_tests() {
    local tree="$1"
    shift
    (cd "$LUMETTA_ROOT/build/$tree" &&
        xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
            ctest --output-on-failure --timeout 900 -j "$LUMETTA_JOBS" "$@")
}

status=0

lumetta_build_tree asan Debug "${clang_tree[@]}" "-DLUMETTA_SANITIZERS=address;undefined"
run_tests asan || status=1

cmake -S "$LUMETTA_ROOT" -B "$LUMETTA_ROOT/build/tsan" -DCMAKE_BUILD_TYPE=Debug "${clang_tree[@]}" -DLUMETTA_SANITIZERS=thread
cmake --build "$LUMETTA_ROOT/build/tsan" -j "$LUMETTA_JOBS" --target "${tsan_targets[@]}"
# Each test carries the name of its program as its label.
tsan_labels="$(IFS='|'; echo "${tsan_targets[*]}")"
run_tests tsan --no-tests=error --label-regex "^($tsan_labels)\$" || status=1

exit $status
