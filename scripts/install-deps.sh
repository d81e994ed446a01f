#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the player and the tests need; skips what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev libgl-dev libasound2-dev libasound2-plugins alsa-utils
  libmpg123-dev mpg123 lame libtag1-dev libgtest-dev libbenchmark-dev
  sox ffmpeg fonts-noto-cjk icecast2 ezstream dbus-daemon dbus-bin openssl ca-certificates
  desktop-file-utils shared-mime-info appstream librsvg2-bin dpkg-dev lintian
  libxcb1-dev xvfb xdotool
  pipewire pipewire-bin wireplumber pipewire-alsa pipewire-pulse
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  bash -c "$install"
elif command -v sudo > /dev/null; then
  sudo bash -c "$install"
else
  echo "install-deps.sh: installing the missing packages needs root, and there is no sudo;" \
    "as root, run:" >&2
  echo "  $install" >&2
  exit 1
fi
