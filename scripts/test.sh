#!/usr/bin/env bash
# Builds everything and runs every test: once in the normal configuration and once
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${TRIMLY_JOBS:-$(nproc)}
run() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The benchmarks are built (not run) so that a change that breaks them shows here.
run build -DTRIMLY_TESTS=ON -DTRIMLY_BENCH=ON
if [[ ${TRIMLY_SKIP_SANITIZE:-0} != 1 ]]; then
    run build-asan -DTRIMLY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
