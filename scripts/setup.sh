#!/usr/bin/env bash
# Installs the Debian packages the program needs (and, with "test", those the
# tests need) when any is missing. Non-interactive; through sudo when not root.
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev portaudio19-dev libasound2-dev
          libasound2-plugins libsndfile1-dev libsoxr-dev libpulse-dev libsimpleini-dev xdg-utils fonts-dejavu-core
          librsvg2-bin)
if [ "${1:-}" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev pulseaudio pulseaudio-utils
             desktop-file-utils dpkg-dev fakeroot file python3 libhamlib-utils xvfb lintian appstream tidy chromium
             locales tshark strace)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
