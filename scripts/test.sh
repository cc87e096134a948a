#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: unit, window and
# end-to-end tests; the same suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then each fuzz driver for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
ctest --preset release -j"$(nproc)"

echo "== The suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j"$(nproc)"

echo "== Fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
