#!/usr/bin/env bash
# Builds the system and runs its main job on a small built-in demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target trimly-demo
exec build/bin/trimly-demo "$@"
