#!/usr/bin/env bash
# The include rule between the folders is checked when the build is configured:
# a project of two folders configures while rx/ includes only what it may, and
# stops, naming the file and the line, once rx/ includes tx/.
# Usage: rule_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: rule_test.sh SOURCE_DIR}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/rx" "$dir/tx" "$dir/platform"
cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(layers CXX)
include($src/cmake/Layers.cmake)
tamblin_layer(t_rx rx ALLOWED platform rx)
tamblin_layer(t_tx tx ALLOWED platform rx tx)
CMAKE
printf '#pragma once\n' >"$dir/platform/P.h"
printf '#include "platform/P.h"\n#include <vector>\nint R() { return 1; }\n' >"$dir/rx/R.cpp"
printf '#include "rx/R.h"\nint T() { return 2; }\n' >"$dir/tx/T.cpp"
printf 'int R();\n' >"$dir/rx/R.h"

if ! cmake -S "$dir" -B "$dir/build" >"$dir/allowed.log" 2>&1; then
  cat "$dir/allowed.log"
  echo "FAIL: allowed includes were refused" >&2
  exit 1
fi

# A header of rx/ reaching into tx/: the cycle the rule forbids.
printf '#pragma once\n  #  include "tx/T.h"\nint R();\n' >"$dir/rx/R.h"
if cmake -S "$dir" -B "$dir/build2" >"$dir/refused.log" 2>&1; then
  echo "FAIL: rx/ including tx/ was configured" >&2
  exit 1
fi
if ! grep -q 'rx/R.h: rx/ may not include tx/' "$dir/refused.log"; then
  cat "$dir/refused.log"
  echo "FAIL: the refusal does not name the file and the folders" >&2
  exit 1
fi
echo "PASS: allowed includes configure; rx/ -> tx/ is refused naming rx/R.h"
