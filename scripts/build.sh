#!/usr/bin/env bash
# Configures and builds into build/ (or $KIV_BUILD_DIR). Extra arguments go to CMake.
# $KIV_BUILD_JOBS caps the parallel compile jobs (default: one per core); ccache is used when present.
# $KIV_BUILD_TARGETS (space-separated) builds only those targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KIV_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "$@" >/dev/null
targets=()
[ -n "${KIV_BUILD_TARGETS:-}" ] && read -r -a targets <<<"--target ${KIV_BUILD_TARGETS}"
cmake --build "$build" --parallel "${KIV_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
