#!/usr/bin/env bash
# Set up, build with the sanitizers and run every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBLIN_SANITIZE=ON -DTAMBLIN_TESTS=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)"
