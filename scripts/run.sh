#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumeno Kiv. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
app="${KIV_BUILD_DIR:-$root/build}/bin/Lumeno_Kiv"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi

# No display: a virtual X server, a private D-Bus session and a keyring of this run alone.
# The keyring is created and unlocked with a random password that never leaves the pipe, so
# no "new keyring" prompt can wait on the invisible display; it is removed when the app ends,
# and with it what the app kept there (a sign-in is asked for again at the next start).
session="$(mktemp -d)"
trap 'rm -rf "$session"' EXIT
mkdir -m 700 "$session/runtime" "$session/keyring"
export XDG_RUNTIME_DIR="$session/runtime" KIV_KEYRING_HOME="$session/keyring"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  head -c 32 /dev/urandom | base64 | tr -d "\n" \
    | XDG_DATA_HOME="$KIV_KEYRING_HOME" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  echo "Lumeno Kiv is running headless on the virtual display $DISPLAY (xvfb), with a keyring of this run only; press Ctrl+C to stop it." >&2
  exec "$0" "$@"' "$app" "$@"
