#!/usr/bin/env bash
# Builds the Debian package from a fresh clone: installs what the build needs (setup.sh),
# builds into build/ and leaves build/orbalin_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")"
BUILD_TYPE=${BUILD_TYPE:-Release} ./setup.sh
cd build
cpack -G DEB
ls -1 "$PWD"/*.deb
