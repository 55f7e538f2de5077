#!/usr/bin/env bash
# Configures and builds build-asan/: everything compiled by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, and instrumented for libFuzzer, so that one build serves both
# the sanitizer suite (tools/sanitize.sh) and the fuzzer (tools/fuzz.sh). Extra arguments go
# to the build (e.g. --target fuzz_pcstream).
#   tools/build-asan.sh --fast [ARGS...]  builds build-fuzz/ instead: the same without
#                                         AddressSanitizer, which makes the whole console two
#                                         to three times slower (tools/fuzz.sh --fast)
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=build-asan SANITIZE="address;undefined"
if [ "${1:-}" = --fast ]; then
  DIR=build-fuzz SANITIZE="undefined"
  shift
fi
ORBALIN_FUZZ=1 ./setup.sh --packages-only
# Warnings are held to -Werror by the normal build; this one only looks for runtime faults.
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBALIN_WERROR=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORBALIN_SANITIZE="$SANITIZE" -DORBALIN_FUZZ=ON "${LAUNCHER[@]}" >/dev/null
cmake --build "$DIR" -j "$(nproc)" "$@"
