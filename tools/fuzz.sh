#!/usr/bin/env bash
# Runs the fuzzer on everything a PC can send for SECONDS seconds (default 60), on one core,
# in a clang build with AddressSanitizer and UBSan in build-fuzz/. New inputs go to
# build-fuzz/corpus; a crashing input is written to build-fuzz/artifacts/ and the script
# fails. To keep a fault fixed, copy its input into tests/fuzz/corpus (tst_fuzzcorpus
# replays that folder in every build).
set -euo pipefail
cd "$(dirname "$0")/.."
TIME=${1:-60}
shift || true
ORBALIN_FUZZ=1 ./setup.sh --packages-only
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORBALIN_SANITIZE="address;undefined" -DORBALIN_FUZZ=ON "${LAUNCHER[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_pcstream
mkdir -p build-fuzz/corpus build-fuzz/artifacts
# The console's temporary data folders, in memory where possible, removed at the end.
tmp=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/orbalin-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-fuzz/bin/fuzz_pcstream -max_total_time="$TIME" -max_len=4096 -timeout=20 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
  "$@" build-fuzz/corpus tests/fuzz/corpus
