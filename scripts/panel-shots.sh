#!/usr/bin/env bash
# Builds panel-shot and regenerates the README's pictures of the operator panel from the
# program's own pages, at half size: docs/images/panel-startup.png, panel-main.png (the main page
# without printer, queues or layout) and panel-gallery.png (the toolkit's widgets).
#
#   scripts/panel-shots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake --build "$build" --target panel-shot  # draws the default skin too
mkdir -p docs/images
for shot in startup:StartupPage main:MainPage gallery:Gallery; do
  "$build/stage/panel-shot" -folder:"$build/stage" -page:"${shot#*:}" -scale:0.5 \
    "docs/images/panel-${shot%%:*}.png"
done
