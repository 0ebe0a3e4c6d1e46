#!/usr/bin/env bash
# Builds the settings fuzz programs with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, then runs each for FUZZ_SECONDS seconds (60 by
# default) from its seeds and the earlier findings. An input that crashes or hangs a program is
# left in build/fuzz/artifacts/<target>/; copy it to tests/settings/regressions/<target>/ once
# it is fixed, so that `make test` keeps it fixed.
set -uo pipefail
cd "$(dirname "$0")/../../.."

seconds=${FUZZ_SECONDS:-60}
for tool in clang clang++; do
    command -v "$tool" >/dev/null || { echo "make fuzz needs $tool (Debian: clang)"; exit 1; }
done

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVSP_SANITIZE=ON -DVSP_FUZZ=ON || exit 1
cmake --build build/fuzz --target fuzz_settings || exit 1

failed=()
for target in sdf expression value_text ini; do
    corpus=build/fuzz/corpus/settings_$target
    artifacts=build/fuzz/artifacts/$target/
    mkdir -p "$corpus" "$artifacts" "tests/settings/regressions/$target"
    echo "== fuzz_settings_$target for ${seconds}s"
    if ! ./build/fuzz/bin/fuzz_settings_$target -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$corpus" "applet/common/fuzz/seeds/$target" "tests/settings/regressions/$target"; then
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs in build/fuzz/artifacts/)"
    exit 1
fi
echo "fuzzing clean: sdf expression value_text ini, ${seconds}s each"
