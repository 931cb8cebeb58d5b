#!/usr/bin/env bash
# Renders the sign-in screens' artwork (welcome_background.jpg, lumeno_logo.png) into
# resources/images. Run it after changing scripts/artwork/render_artwork.cpp and commit the output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -fPIC -O1 "$root/scripts/artwork/render_artwork.cpp" -o "$work/render_artwork" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/render_artwork" "$root/resources/images"
echo "Rendered into $root/resources/images"
