#!/usr/bin/env bash
# Builds everything (installing what it needs on a fresh Debian machine) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build-test -G Ninja -DTRELVIX_BUILD_TESTS=ON -DTRELVIX_BUILD_BENCH=ON >/dev/null
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"
