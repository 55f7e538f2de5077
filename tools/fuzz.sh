#!/usr/bin/env bash
# Runs the fuzzers for SECONDS seconds in all (default 60), on one core, in the clang build
# with AddressSanitizer and UBSan in build-asan/ (tools/build-asan.sh):
#   tools/fuzz.sh [SECONDS]                 every target in turn: the whole console
#                                           (fuzz_pcstream) 40 % of the time, each surface
#                                           target (record, starturl, ticketfile, registry)
#                                           15 % (SHARES below)
#   tools/fuzz.sh SECONDS TARGET [ARGS...]  one target (pcstream, record, starturl, ticketfile,
#                                           registry) the whole time; ARGS go to libFuzzer
# New inputs go to build-asan/corpus/TARGET; a crashing input is written to
# build-asan/artifacts/ and the script fails. To keep a fault fixed, copy its input into
# tests/fuzz/corpus (the whole console) or tests/fuzz/corpora/TARGET: tst_fuzzcorpus and
# tst_fuzzsurfaces replay those folders in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
TIME=${1:-60}
shift || true
TARGETS=(pcstream record starturl ticketfile registry)
# Share of the time per target, in percent, when all run.
declare -A SHARES=([pcstream]=40 [record]=15 [starturl]=15 [ticketfile]=15 [registry]=15)
if [ $# -gt 0 ] && [ -n "${SHARES[$1]:-}" ]; then
  TARGETS=("$1")
  SHARES=([$1]=100)
  shift
fi
tools/build-asan.sh --target "${TARGETS[@]/#/fuzz_}"
mkdir -p build-asan/artifacts
# The console's temporary data folders, in memory where possible, removed at the end.
tmp=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/orbalin-fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp QT_QPA_PLATFORM=offscreen
# Without allocation stacks, a small quarantine and no fill of new blocks the console runs
# about twice as fast under AddressSanitizer; replay a crashing input without these options
# (build-asan/bin/fuzz_TARGET FILE) to see where its memory was allocated and freed.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:malloc_context_size=0:quarantine_size_mb=16:max_malloc_fill_size=0
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${TARGETS[@]}"; do
  secs=$(( TIME * SHARES[$t] / 100 ))
  [ "$secs" -ge 1 ] || secs=1
  if [ "$t" = pcstream ]; then
    seeds=tests/fuzz/corpus; maxlen=4096
  else
    seeds=tests/fuzz/corpora/$t; maxlen=2048
  fi
  mkdir -p "build-asan/corpus/$t"
  echo "== fuzz_$t for ${secs}s"
  nice build-asan/bin/fuzz_$t -max_total_time="$secs" -max_len=$maxlen -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-asan/artifacts/ \
    "$@" "build-asan/corpus/$t" "$seeds"
done
