#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless with CTest.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
export QT_QPA_PLATFORM=offscreen
cd build && ctest --output-on-failure -j 2 "$@"
