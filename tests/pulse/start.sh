#!/usr/bin/env bash
# Starts a private PulseAudio server for the sound tests: its own socket DIR/native,
# its own HOME and runtime directory under DIR, one null sink whose monitor is the
# default source, so what is played can be recorded again. Writes DIR/pid.
# Usage: start.sh DIR
set -euo pipefail
dir=${1:?usage: start.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "start.sh: $*" >&2
  [ -f "$dir/log" ] && sed 's/^/  pulseaudio: /' "$dir/log" >&2
  exit 1
}

command -v pulseaudio >/dev/null || fail "pulseaudio is not installed"
command -v pactl >/dev/null || fail "pactl (pulseaudio-utils) is not installed"

# A server left behind by an interrupted run goes first.
[ -f "$dir/pid" ] && "$here/stop.sh" "$dir"
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir/runtime"
# ALSA's default device goes to this server whenever HOME points here.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/home/.asoundrc"

# -n: no default.pa, only the modules named here. As root the server warns and
# runs on in per-user mode (--system=no). No CPU limiter and no real-time
# scheduling: on a loaded machine running sanitizer builds the limiter (or the
# kernel's limit on real-time CPU time) ended the server in the middle of a
# run, and every sound test after it failed. No shared memory either: a
# client's memfd block the server had not registered made it abort on an
# assertion ("Cannot send block reference with non-registered memfd ID",
# pulseaudio issue 824), again ending every sound test after it; over the
# socket the blocks are copied.
env -u PULSE_SERVER HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
  pulseaudio --daemonize=no --system=no -n --exit-idle-time=-1 --disallow-exit=yes \
  --no-cpu-limit=yes --realtime=no --high-priority=no --disable-shm=yes \
  --use-pid-file=no --log-target="file:$dir/log" \
  -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  -L "module-null-sink sink_name=tamblin_null rate=11025 channels=1" \
  </dev/null >/dev/null 2>&1 &
echo $! >"$dir/pid"

export PULSE_SERVER="unix:$dir/native" HOME="$dir/home"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$(cat "$dir/pid")" 2>/dev/null || fail "the server exited at start"
  sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "the server did not answer within 10 s"
pactl set-default-sink tamblin_null
pactl set-default-source tamblin_null.monitor
echo "start.sh: PulseAudio on $PULSE_SERVER (pid $(cat "$dir/pid"))"
