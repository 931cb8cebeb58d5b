#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumeno Kiv. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
app="${KIV_BUILD_DIR:-$root/build}/bin/Lumeno_Kiv"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run) with a session keyring." >&2
  exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
    mkdir -p "$HOME/.cache" "$HOME/.local/share"
    echo -n "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0" "$@"' "$app" "$@"
fi
exec "$app" "$@"
