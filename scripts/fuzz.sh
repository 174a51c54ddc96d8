#!/usr/bin/env bash
# Runs one fuzz target for a while, under AddressSanitizer and UndefinedBehaviorSanitizer:
#
#   bash scripts/fuzz.sh TARGET [SECONDS=60]      TARGET: hive, unzip, message, script or template
#
# Builds the targets with clang in build-fuzz/ (not part of the normal build or of CI),
# starts from the small seed corpus in fuzz/corpus/TARGET and keeps what it learns in
# build-fuzz/fuzz-work/TARGET/corpus; a finding is saved in .../findings and ends the run
# with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
seconds=${2:-60}
if [[ ! -d fuzz/corpus/$target || -z $target ]]; then
    echo "usage: bash scripts/fuzz.sh {$(ls fuzz/corpus | paste -sd '|')} [SECONDS]" >&2
    exit 2
fi
if ! command -v clang++ >/dev/null; then
    echo "the fuzz targets need clang: apt-get install -y clang" >&2
    exit 2
fi

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DTRIMLY_FUZZ=ON -DTRIMLY_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} \
    ${CMAKE_C_COMPILER_LAUNCHER:+-DCMAKE_C_COMPILER_LAUNCHER=$CMAKE_C_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" --target "${target}_fuzz" -j "${TRIMLY_JOBS:-2}"

work=$build/fuzz-work/$target
mkdir -p "$work/corpus" "$work/findings"
# One process: the first corpus folder takes what is new, the seeds stay as they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/bin/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$work/findings/" \
    "$work/corpus" "fuzz/corpus/$target"
