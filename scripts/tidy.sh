#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy on every project source
# file of a configured build (default build/release, which the release
# preset configures; its compile_commands.json lists the files), two files
# at a time per core. Any finding fails. Usage: scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy: no $build/compile_commands.json; configure first (cmake --preset release)" >&2
    exit 2
fi
runner="$(command -v run-clang-tidy-14 || command -v run-clang-tidy)"
# Project sources only: no moc output, no generated files, no third-party code.
files="^$PWD/(base|metadata|caption|typeset|burn|iso|cli|app|preview|bench|tests)/.*\.cpp$"
"$runner" -p "$build" -j "$(nproc)" -quiet "$files" >"$build/tidy.log" 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' "$build/tidy.log" | grep -E "(warning|error):" | sort -u | head -n 100
    echo "tidy: findings above; the whole output is in $build/tidy.log" >&2
    exit 1
}
echo "clang-tidy: clean"
