#!/usr/bin/env bash
# Builds and runs the test suite: a plain build, then (unless QUICK=1) the
# ThreadSanitizer and AddressSanitizer+UndefinedBehaviorSanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${QUICK:-0}" != 1 ]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_SANITIZE=thread
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    run_suite build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_SANITIZE=address
fi
