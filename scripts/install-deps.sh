#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the tests need, when any is missing.
set -euo pipefail

# dante-server's own service never comes up (Debian's /etc/danted.conf names no address); the
# tests run danted with a configuration of their own.
packages=(
  cmake ninja-build clang pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev qt6-translations-l10n
  qcoro-qt6-dev qtkeychain-qt6-dev libgl-dev libexpat1-dev
  qt6-qpa-plugins libqt6svg6
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-1-0
  rclone fuse3 curl time
  nginx libnginx-mod-http-dav-ext squid openssl dante-server db-util strace
  fonts-dejavu-core fonts-noto-cjk fonts-firacode
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
