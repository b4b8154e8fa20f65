#!/usr/bin/env bash
# Set up, build and start the program in this folder, where it keeps its
# settings file and finds its help page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tamblin
exec build/tamblin
