#!/usr/bin/env bash
# Sets everything up and starts the window program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/release/app/exif-gui
