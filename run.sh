#!/usr/bin/env bash
# Builds the program (installing what it needs on a fresh Debian machine) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja -DTRELVIX_BUILD_TESTS=OFF -DTRELVIX_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build --parallel "$(nproc)" --target trelvix-downloader
exec build/trelvix-downloader
