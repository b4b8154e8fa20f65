#!/usr/bin/env bash
# One hour of "3 Char/min" audio through `tamblin --headless --replay FILE --fast`
# on one processor core, timed; prints the speed as a multiple of real time.
# Use a Release build of the program:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-release --target tamblin
#   bench/headless_fast.sh build-release/tamblin
set -euo pipefail
bin=$(realpath "${1:-build-release/tamblin}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$work/20261215T200000Z_1000Hz.wav"

# Keyed 1000 Hz tone in band noise, one minute repeated for an hour: the
# analysis does the same work whatever the audio holds.
python3 - "$wav" <<'PY'
import array, math, random, sys, wave
rate = 11025
random.seed(1)
minute = array.array('h', [0]) * (60 * rate)
for i in range(len(minute)):
    keyed = (i // 2048) % 3 != 2 and (i // (rate * 10)) % 2 == 0
    v = (20000 * math.sin(2 * math.pi * 1000 * i / rate) if keyed else 0) + random.gauss(0, 500)
    minute[i] = max(-32768, min(32767, int(v)))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    data = minute.tobytes()
    for _ in range(60):
        w.writeframes(data)
PY

cd "$work"
start=$(date +%s.%N)
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
  taskset -c 0 "$bin" --headless --replay "$wav" --fast --speed 1 --every 10 --out "$work/prints" 2>"$work/log"
end=$(date +%s.%N)
prints=$(ls "$work/prints" | wc -l)
python3 -c "import sys; s = float(sys.argv[2]) - float(sys.argv[1]); \
print(f'1 h of audio in {s:.2f} s on one core: {3600 / s:.0f} times real time ({sys.argv[3]} prints saved)')" \
  "$start" "$end" "$prints"
