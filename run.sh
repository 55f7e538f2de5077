#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
# The data folder is build/bin/data unless ORBALIN_HOME names another installation folder.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
exec ./build/bin/orbalin "$@"
