#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer with
# LeakSanitizer, UndefinedBehaviorSanitizer) into build/fuzz and runs each one
# for a bounded time, starting from the seed corpus in tests/fuzz/corpus. The
# runs work on a copy of that corpus under build/fuzz, so the repository stays
# as it is. Exits non-zero on any crash, leak (LeakSanitizer or the framework's
# leak detector), sanitizer report, failed check or framework assertion that
# tests/fuzz/framework-assertions.txt does not list; the input that caused a
# crash or a failed check is kept in build/fuzz/artifacts.
#
#   LUMETTA_FUZZ_SECONDS   seconds per target (default 60)
#   LUMETTA_JOBS           build jobs, and how many targets run at once
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds="${LUMETTA_FUZZ_SECONDS:-60}"
tree="$LUMETTA_ROOT/build/fuzz"

# target and the name of its seed folder in tests/fuzz/corpus
targets=(StateFuzzer:state BundleStateFuzzer:bundle_state UpdateListFuzzer:update_list VersionFuzzer:version ParameterTextFuzzer:parameter_text)

# Debug, as the tests build: the framework keeps its assertions and its leak
# detector. Only the fuzz targets and the code they link are built, the
# plug-in's bundle included, which one target loads through its exports.
cmake -S "$LUMETTA_ROOT" -B "$tree" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug \
    -DLUMETTA_BUILD_FUZZERS=ON
cmake --build "$tree" --target LumettaFuzzers -j "$LUMETTA_JOBS"

rm -rf "$tree/corpus" "$tree/artifacts" "$tree/logs" "$tree/tmp"
mkdir -p "$tree/artifacts" "$tree/logs" "$tree/tmp"

# The fuzz targets make their temporary home folders in here.
export TMPDIR="$tree/tmp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
    local target="$1" seeds="$2"
    local corpus="$tree/corpus/$seeds"
    local log="$tree/logs/$target.log"

    mkdir -p "$corpus"
    cp "$LUMETTA_ROOT/tests/fuzz/corpus/$seeds/." "$corpus/" -R

    local status=0
    "$tree/tests/fuzz/$target" "$corpus" \
        -dict="$LUMETTA_ROOT/tests/fuzz/$target.dict" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$tree/artifacts/$target-" >"$log" 2>&1 || status=$?

    # The framework's leak detector and its assertions report without failing
    # the program; only the assertions that tests/fuzz/framework-assertions.txt
    # lists, with the reason, may appear.
    if [ $status -eq 0 ] && grep -q "Leaked objects detected" "$log"; then
        status=1
    fi

    local assertions
    assertions="$(grep -a -o "JUCE Assertion failure in [^ ]*" "$log" | sed 's/^JUCE Assertion failure in //' | sort | uniq -c || true)"
    if [ -n "$assertions" ]; then
        local unexpected
        unexpected="$(echo "$assertions" | grep -v -w -F -f <(grep -v '^#' "$LUMETTA_ROOT/tests/fuzz/framework-assertions.txt" | grep .) || true)"
        if [ -n "$unexpected" ]; then
            echo "$target: framework assertions not known to be safe:" >&2
            echo "$unexpected" >&2
            [ $status -ne 0 ] || status=1
        fi
    fi

    if [ $status -ne 0 ]; then
        echo "FAILED: $target (exit $status), log: $log" >&2
        tail -n 60 "$log" >&2
        return 1
    fi

    echo "passed: $target, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs in ${seconds} s"
}

# As many targets at once as there are jobs; each one is a single process.
failed=0
running=0
for entry in "${targets[@]}"; do
    run_target "${entry%%:*}" "${entry##*:}" &
    running=$((running + 1))

    if [ $running -ge "$LUMETTA_JOBS" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done

while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done

rm -rf "$tree/tmp"
exit $failed
