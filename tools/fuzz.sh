#!/usr/bin/env bash
# Runs the fuzzer on everything a PC can send for SECONDS seconds (default 60), on one core,
# in the clang build with AddressSanitizer and UBSan in build-asan/ (tools/build-asan.sh). New inputs go to
# build-asan/corpus; a crashing input is written to build-asan/artifacts/ and the script
# fails. To keep a fault fixed, copy its input into tests/fuzz/corpus (tst_fuzzcorpus
# replays that folder in every build).
set -euo pipefail
cd "$(dirname "$0")/.."
TIME=${1:-60}
shift || true
tools/build-asan.sh --target fuzz_pcstream
mkdir -p build-asan/corpus build-asan/artifacts
# The console's temporary data folders, in memory where possible, removed at the end.
tmp=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/orbalin-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp QT_QPA_PLATFORM=offscreen
# Without allocation stacks, a small quarantine and no fill of new blocks the console runs
# about twice as fast under AddressSanitizer; replay a crashing input without these options
# (build-asan/bin/fuzz_pcstream FILE) to see where its memory was allocated and freed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:malloc_context_size=0:quarantine_size_mb=16:max_malloc_fill_size=0
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-asan/bin/fuzz_pcstream -max_total_time="$TIME" -max_len=4096 -timeout=20 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-asan/artifacts/ \
  "$@" build-asan/corpus tests/fuzz/corpus
