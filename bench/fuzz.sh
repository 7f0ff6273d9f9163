#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, AddressSanitizer, UBSan and libFuzzer, then runs
# every target for the given number of seconds, as many side by side as there are cores, and
# prints each target's executions and findings.
#
#   bench/fuzz.sh SECONDS [TARGET...]
#
# New inputs that widen coverage go to <build>/fuzz-corpus/<target>/ (the seeds in
# fuzz/corpus/<target>/ are only read). An input that crashes a target or breaks one of its rules
# is written to fuzz/crashes/<target>/, where the normal test suite replays it
# (tests/fuzz_corpus_test.cpp): mend the fault and keep the file. The build folder is
# build-fuzz unless TRELVIX_FUZZ_BUILD names another.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: bench/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(member_page playlist converter_output form_body)
build=${TRELVIX_FUZZ_BUILD:-build-fuzz}

scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTRELVIX_SANITIZE=ON \
    -DTRELVIX_BUILD_FUZZERS=ON -DTRELVIX_BUILD_TESTS=OFF -DTRELVIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
    $(printf -- '--target fuzz_%s ' "${targets[@]}") >/dev/null

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0}
logs="$build/fuzz-logs"
mkdir -p "$logs"

run() {
    local target=$1
    mkdir -p "$build/fuzz-corpus/$target" "fuzz/crashes/$target"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="fuzz/crashes/$target/" \
        "$build/fuzz-corpus/$target" "fuzz/corpus/$target" >"$logs/$target.log" 2>&1
}

# One target per core at a time.
slots=$(nproc)
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do sleep 1; done
    run "$target" &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || true
done

printf '%-18s %14s %10s %8s  %s\n' target executions exec/s corpus findings
for target in "${targets[@]}"; do
    log="$logs/$target.log"
    execs=$(grep -o 'stat::number_of_executed_units:[[:space:]]*[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    rate=$(grep -o 'stat::average_exec_per_sec:[[:space:]]*[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    corpus=$(ls "$build/fuzz-corpus/$target" | wc -l)
    findings=$(grep -o "Test unit written to .*" "$log" | sed 's/Test unit written to //' | tr '\n' ' ' || true)
    [ -n "$findings" ] && status=1
    printf '%-18s %14s %10s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "$corpus" \
        "${findings:-none}"
    if [ -n "$findings" ]; then
        grep -E 'rule broken|ERROR: |runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
    fi
done
echo "logs: $logs"
exit $status
