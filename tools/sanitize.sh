#!/usr/bin/env bash
# The whole test suite again in the clang build with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer, in build-asan/ (tools/build-asan.sh; the fuzzer is built there too). Fails on any test failure and on any
# sanitizer report, also from the programs the end-to-end tests start (their reports land in
# build-asan/sanitizer-reports/). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-asan.sh
reports=build-asan/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
status=0
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 "$@") || status=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitize: sanitizer reports:"
  for f in "$reports"/*; do echo "== $f"; cat "$f"; done
  status=1
fi
exit $status
