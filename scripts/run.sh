#!/usr/bin/env bash
# Builds the program and starts it on the shipped tables (build/data), with
# COM1 on the built-in modem unless the arguments say otherwise. Only what
# building and running need is installed; the tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target corvana tables
PXTERM="$PWD/build/data" exec build/corvana "$@"
