#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless: a private D-Bus
# session with an unlocked gnome-keyring (for the keychain tests) and a temporary HOME.
# Extra arguments go to ctest (e.g. -R webdav).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${KIV_BUILD_DIR:-$root/build}"

test_home="$(mktemp -d)"
trap 'rm -rf "$test_home"' EXIT
mkdir -p "$test_home/runtime"
chmod 700 "$test_home/runtime"
export HOME="$test_home" XDG_RUNTIME_DIR="$test_home/runtime" QT_QPA_PLATFORM=offscreen

dbus-run-session -- bash -c '
  echo -n kiv-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec ctest --test-dir "$0" --output-on-failure --timeout 600 -j "$(nproc)" "${@}"
' "$build" "$@"
