#!/usr/bin/env bash
# Tries every screen without an account: starts a local backend program and two local WebDAV
# drives (rclone) on loopback, builds the app into build-sandbox/ with its build settings
# pointing at them, and starts it signed-out with a temporary HOME and a session keyring of its
# own. On exit or Ctrl+C everything it started is stopped and its files removed, mounts included.
# Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-sandbox"
bash "$root/scripts/install-deps.sh"

sandbox="$(mktemp -d "${TMPDIR:-/tmp}/lumeno-kiv-sandbox.XXXXXX")"
home="$sandbox/home"
backend_pid=""

# Processes that carry the sandbox's HOME in their environment were started from here (the
# app's rclone mount, the keyring daemon, the virtual X server); they end with the sandbox.
sandbox_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"; pid="${pid%/environ}"
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "HOME=$home" && echo "$pid"
  done
  return 0
}

cleanup() {
  trap - EXIT INT TERM HUP
  set +e
  # Unmounting first lets the app's rclone mount end by itself; a mount that is left over
  # (the mount process was killed) is detached all the same.
  awk '{print $5}' /proc/self/mountinfo | while read -r escaped; do
    target="$(printf '%b' "$escaped")"
    case "$target" in
      "$sandbox"/*) fusermount3 -uz "$target" 2>/dev/null || umount -l "$target" 2>/dev/null ;;
    esac
  done
  if [ -n "$backend_pid" ] && kill -0 "$backend_pid" 2>/dev/null; then
    kill -TERM "$backend_pid" 2>/dev/null
    wait "$backend_pid" 2>/dev/null
  fi
  local pids
  pids="$(sandbox_processes)"
  if [ -n "$pids" ]; then
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
    sleep 1
    for pid in $(sandbox_processes); do kill -KILL "$pid" 2>/dev/null; done
  fi
  chmod -R u+w "$sandbox" 2>/dev/null
  rm -rf "$sandbox"
  echo "Sandbox stopped and removed." >&2
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The backend program comes first: the ports it gets go into the app's build settings.
export KIV_BUILD_DIR="$build"
sandbox_build_flags=(-DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_SANDBOX=ON)
KIV_BUILD_TARGETS=kiv_sandbox bash "$root/scripts/build.sh" "${sandbox_build_flags[@]}"

mkdir -p "$sandbox/drives"
(umask 077; : >"$sandbox/backend.env")
"$build/bin/kiv_sandbox" --dir "$sandbox/drives" >"$sandbox/backend.env" 2>"$sandbox/backend.log" </dev/null &
backend_pid=$!
for _ in $(seq 1 300); do
  grep -qx 'KIV_SANDBOX_READY=1' "$sandbox/backend.env" && break
  if ! kill -0 "$backend_pid" 2>/dev/null; then
    echo "The sandbox's backend did not start:" >&2
    cat "$sandbox/backend.log" >&2
    exit 1
  fi
  sleep 0.2
done
grep -qx 'KIV_SANDBOX_READY=1' "$sandbox/backend.env" || { echo "The sandbox's backend did not get ready." >&2; exit 1; }
value() { sed -n "s/^$1=//p" "$sandbox/backend.env" | head -n 1; }
api_host="$(value KIV_API_HOST)"
read -r -a drive_urls <<<"$(value KIV_DRIVE_URLS)"

bash "$root/scripts/build.sh" "${sandbox_build_flags[@]}" \
  -DKIV_API_HOST="$api_host" -DKIV_LEGACY_API_HOST="$api_host" \
  -DKIV_DEFAULT_WEBDAV_ENDPOINT="${drive_urls[0]}" \
  -DKIV_FREE_DOMAIN_SUFFIXES="$(value KIV_FREE_DOMAIN_SUFFIXES)"

# A HOME of its own: nothing of the user's preferences, keychain or mounts is touched.
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
# The display still has to be reachable once HOME and XDG_RUNTIME_DIR point elsewhere.
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  export WAYLAND_DISPLAY="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$WAYLAND_DISPLAY"
fi
# Temporary files too (xvfb-run's display key among them), so a process stopped before it could
# tidy up leaves nothing behind once the sandbox is removed.
mkdir -p "$sandbox/tmp"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  TMPDIR="$sandbox/tmp"

cat <<EOF

Lumeno Kiv sandbox
  backend  $api_host  (requests: $sandbox/backend.log)
  drives   ${drive_urls[*]}
  HOME     $home  (preferences, keyring, the mounted disk)

  Sign in with   user name: $(value KIV_DEMO_USER)   password: $(value KIV_DEMO_PASSWORD)
  Google and Facebook sign-in open the sandbox's bridge page, which signs in as $(value KIV_DEMO_EMAIL).

  Stop: close the app's window or press Ctrl+C; all of the above is stopped and removed.

EOF

# A private D-Bus session with a new login keyring, created and unlocked with a random
# password given on stdin, so the app's keychain never prompts and never meets the user's.
keyring_password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
session=(dbus-run-session -- bash -c '
  read -r password
  printf "%s" "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@" </dev/null' bash "$build/bin/Lumeno_Kiv" "$@")
run_app() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting under a virtual X server (xvfb-run)." >&2
    xvfb-run -a -s "-screen 0 1280x900x24" "${session[@]}"
  else
    "${session[@]}"
  fi
}
# Waited for in the background: bash runs the trap of a signal sent to this script alone (kill
# -INT, a supervisor's TERM) only once its foreground command ends, which here is the app.
run_app <<<"$keyring_password" &
wait "$!" || true
