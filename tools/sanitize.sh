#!/usr/bin/env bash
# The whole test suite again in a build with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer, in build-asan/. Fails on any test failure and on any
# sanitizer report, also from the programs the end-to-end tests start (their reports land in
# build-asan/sanitizer-reports/). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh --packages-only
# Warnings are held to -Werror by the normal build; the sanitizers' instrumentation makes
# g++ warn falsely (string and array bounds), so they do not stop this build.
WERROR=OFF
LAUNCHER=(); command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBALIN_WERROR="$WERROR" \
  -DORBALIN_SANITIZE="address;undefined" "${LAUNCHER[@]}" >/dev/null
cmake --build build-asan -j "$(nproc)"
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
