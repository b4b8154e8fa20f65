#!/usr/bin/env bash
# The include rule between folders: a small tree per case, checked by the same
# cmake/Layers.cmake the build uses; an include across the rule must stop it.
set -u
cmake=${1:-cmake}
layers=$(cd "$(dirname "$0")/../../cmake" && pwd)/Layers.cmake
fail=0
check() {  # expect(ok|refused) file include
    local expect=$1 file=$2 include=$3 root
    root=$(mktemp -d)
    mkdir -p "$root/$(dirname "$file")"
    printf '#pragma once\n#include "%s"\n' "$include" >"$root/$file"
    if out=$("$cmake" -DTAMBLIN_LAYER_ROOT="$root" -P "$layers" 2>&1); then got=ok; else got=refused; fi
    if [ "$got" != "$expect" ]; then
        echo "FAIL: $file including $include: expected $expect, got $got: ${out:0:400}"; fail=1
    elif [ "$got" = refused ] && ! grep -q "$file" <<<"$out"; then
        echo "FAIL: the refusal does not name $file: ${out:0:400}"; fail=1
    fi
    rm -rf "$root"
}
check refused grab/Grabber.h ui/Unit1.h
check refused rx/Reader.cpp grab/HeardLog.h
check refused platform/linux/Hidraw.cpp station/Keyer.h
check refused platform/qt/QtPlatform.h ui/Vcl.h
check refused tx/HellSynth.cpp grab/Hearing.h
check refused station/Ptt.cpp rx/RxState.h
check ok ui/Unit1.h grab/Grabber.h
check ok app/main.cpp ui/Unit1.h
check ok grab/Hearing.h rx/Reader.h
check ok platform/linux/Hidraw.cpp platform/Hid.h
[ $fail = 0 ] && echo "10 passed, 0 failed"
exit $fail
