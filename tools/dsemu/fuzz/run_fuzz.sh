#!/usr/bin/env bash
# Builds the device-server emulator's fuzz program with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for FUZZ_SECONDS seconds (60 by
# default) from its seeds. A crashing or hanging input is left in build/fuzz/artifacts/dsemu/.
set -uo pipefail
cd "$(dirname "$0")/../../.."

seconds=${FUZZ_SECONDS:-60}
command -v clang++ >/dev/null || { echo "fuzzing needs clang++ (Debian: clang)"; exit 1; }
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVSP_SANITIZE=ON -DVSP_FUZZ=ON || exit 1
cmake --build build/fuzz --target dsemu_request_fuzz || exit 1

corpus=build/fuzz/corpus/dsemu_request
artifacts=build/fuzz/artifacts/dsemu/
mkdir -p "$corpus" "$artifacts"
./build/fuzz/bin/dsemu_request_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=1024 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" tools/dsemu/fuzz/seeds
