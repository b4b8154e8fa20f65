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
# Wall time and the program's own processor time: on a busy machine the
# processor time shows what one free core would take.
python3 - "$bin" "$wav" "$work" <<'PY'
import os, resource, subprocess, sys, time
binary, wav, work = sys.argv[1:4]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
out = os.path.join(work, "prints")
t0 = time.monotonic()
with open(os.path.join(work, "log"), "w") as log:
    code = subprocess.call(["taskset", "-c", "0", binary, "--headless", "--replay", wav, "--fast", "--speed", "1",
                            "--every", "10", "--out", out], env=env, stderr=log)
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = ru.ru_utime + ru.ru_stime
prints = len(os.listdir(out)) if os.path.isdir(out) else 0
print(f"exit {code}, {prints} prints saved")
print(f"1 h of audio: {wall:.2f} s wall, {wall and 3600 / wall:.0f} times real time; "
      f"{cpu:.2f} s processor time, {cpu and 3600 / cpu:.0f} times real time")
PY
