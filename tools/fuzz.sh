#!/usr/bin/env bash
# Runs the fuzzers for SECONDS seconds in all (default 60), on one core, in the clang build
# with AddressSanitizer and UBSan in build-asan/ (tools/build-asan.sh):
#   tools/fuzz.sh [SECONDS]                 every target in turn: the whole console
#                                           (fuzz_pcstream) 40 % of the time, each surface
#                                           target (record, starturl, ticketfile, registry)
#                                           15 % (SHARES below)
#   tools/fuzz.sh SECONDS TARGET [ARGS...]  one target (pcstream, record, starturl, ticketfile,
#                                           registry) the whole time; ARGS go to libFuzzer
#   tools/fuzz.sh --fast SECONDS [TARGET [ARGS...]]
#                                           the same in build-fuzz/ (tools/build-asan.sh --fast):
#                                           UBSan without AddressSanitizer, two to three times
#                                           as many inputs a second; then every input the run
#                                           kept is replayed once in build-asan/, so a memory
#                                           fault it reached is still caught
# New inputs go to BUILD/corpus/TARGET; a crashing input is written to BUILD/artifacts/ and
# the script fails. To keep a fault fixed, copy its input into tests/fuzz/corpus (the whole
# console) or tests/fuzz/corpora/TARGET: tst_fuzzcorpus and tst_fuzzsurfaces replay those
# folders in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build-asan
if [ "${1:-}" = --fast ]; then
  BUILD=build-fuzz
  shift
fi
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
if [ "$BUILD" = build-fuzz ]; then
  tools/build-asan.sh --fast --target "${TARGETS[@]/#/fuzz_}"
fi
# The sanitizer build also replays what a fast run found.
tools/build-asan.sh --target "${TARGETS[@]/#/fuzz_}"
mkdir -p "$BUILD/artifacts"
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
  # No function names printed as coverage grows (each is looked up in the program's debug
  # information by a separate symbolizer process, which took most of the whole console's
  # first minute).
  opts=(-print_funcs=0)
  if [ "$t" = pcstream ]; then
    seeds=tests/fuzz/corpus
    # Short programs: a step costs the whole console's work (a snapshot, a log entry, a
    # connection), and 256 bytes (some 60 steps) reached as much of it in a minute as 4 096
    # did, at twice the rate. Per-input leak checks (libFuzzer runs an input twice and scans
    # the heap whenever it kept more blocks than it freed, which the console's caches always
    # do) and the rare-feature schedule, whose bookkeeping grows with the console's 20 000
    # features, are off: together a third of the time. Leaks are still looked for when
    # the program ends.
    opts+=(-max_len=256 -detect_leaks=0 -entropic=0)
  else
    seeds=tests/fuzz/corpora/$t
    opts+=(-max_len=2048)
  fi
  mkdir -p "$BUILD/corpus/$t"
  echo "== fuzz_$t for ${secs}s ($BUILD)"
  nice "$BUILD/bin/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/" "${opts[@]}" \
    "$@" "$BUILD/corpus/$t" "$seeds"
  if [ "$BUILD" = build-fuzz ]; then
    echo "== fuzz_$t: the run's inputs replayed under AddressSanitizer"
    nice build-asan/bin/fuzz_$t -runs=0 -timeout=20 -print_funcs=0 -print_final_stats=1 \
      -artifact_prefix=build-asan/artifacts/ "build-fuzz/corpus/$t"
  fi
done
