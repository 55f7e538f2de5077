#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages the build and the tests
# need (only those missing), then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite qt6-multimedia-dev
  libcurl4-openssl-dev libgsf-1-dev libbenchmark-dev
  python3-aiosmtpd python3-xlrd gnumeric xvfb xauth
  cups-client poppler-utils sqlite3 openssl fonts-dejavu-core ccache xdotool faketime
  qt6-charts-dev libqt6opengl6-dev dpkg-dev file libxcb1-dev)
# Fuzzing (tools/fuzz.sh, CI) also needs clang with its libFuzzer and sanitizer runtimes.
[ "${ORBALIN_FUZZ:-}" = "1" ] && PACKAGES+=(clang libclang-rt-14-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all Debian packages present"
fi

# --packages-only: the packages, without the build (the sanitizer and fuzz scripts).
[ "${1:-}" = "--packages-only" ] && exit 0

BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
WERROR=OFF; [ "${CI:-}" = "true" ] && WERROR=ON
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DORBALIN_WERROR="$WERROR" "${LAUNCHER[@]}" >/dev/null
cmake --build build -j "$(nproc)"
