#!/usr/bin/env bash
# Configures and builds build-fuzz/: everything compiled by clang, instrumented for libFuzzer
# and checked by UndefinedBehaviorSanitizer, without AddressSanitizer, which makes the whole
# console two to three times slower. tools/fuzz.sh --fast runs its fuzz targets and replays
# what they found in build-asan/ (tools/build-asan.sh) under AddressSanitizer. Extra
# arguments go to the build (default: the fuzz targets).
set -euo pipefail
cd "$(dirname "$0")/.."
ORBALIN_FUZZ=1 ./setup.sh --packages-only
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBALIN_WERROR=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORBALIN_SANITIZE="undefined" -DORBALIN_FUZZ=ON "${LAUNCHER[@]}" >/dev/null
if [ $# -eq 0 ]; then
  set -- --target fuzz_pcstream fuzz_record fuzz_starturl fuzz_ticketfile fuzz_registry
fi
cmake --build build-fuzz -j "$(nproc)" "$@"
