#!/usr/bin/env bash
# Sets everything up and runs the whole test suite, the quick checks first:
# the format check, the build with warnings as errors, clang-tidy on every
# source file, then unit, window and end-to-end tests; the same suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang), whose build
# also holds the fuzz drivers; then each fuzz driver for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's heading tells the time since the start, for finding what got slow.
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
scripts/setup.sh
stage "Format"
scripts/check_format.sh

stage "clang-tidy"
scripts/tidy.sh build/release

stage "The suite"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
ctest --preset release -j"$(nproc)"

stage "The suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j"$(nproc)"

# A short run for each driver keeps the whole command under 15 minutes on
# two cores; scripts/fuzz.sh 1800 is the real search.
stage "Fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
stage "Done"
