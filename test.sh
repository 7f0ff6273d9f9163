#!/usr/bin/env bash
# Builds everything (installing what it needs on a fresh Debian machine) and runs every test;
# then builds the tests again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them
# once more (skipped when TRELVIX_SKIP_SANITIZERS=1).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build-test -G Ninja -DTRELVIX_BUILD_TESTS=ON -DTRELVIX_BUILD_BENCH=ON >/dev/null
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"

if [ "${TRELVIX_SKIP_SANITIZERS:-0}" = 1 ]; then
    echo "Sanitizer run skipped (TRELVIX_SKIP_SANITIZERS=1)."
    exit 0
fi
cmake -S . -B build-test-sanitize -G Ninja -DTRELVIX_SANITIZE=ON -DTRELVIX_BUILD_TESTS=ON \
    -DTRELVIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-test-sanitize --parallel "$(nproc)"
# Leaks stay reported, except the process-long caches of a few system libraries.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
ctest --test-dir build-test-sanitize --output-on-failure --parallel "$(nproc)"
