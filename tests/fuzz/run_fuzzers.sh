#!/usr/bin/env bash
# `make fuzz`: builds every fuzz program with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, then runs each for FUZZ_SECONDS seconds (60 by
# default) from its seeds, the earlier findings and what earlier runs found (build/fuzz/corpus).
#   FUZZ_TARGETS   a regular expression: only the targets whose names match
#   FUZZ_JOBS      compile jobs (default: as many as the build tool takes)
# An input that crashes, runs over 25 s or takes too much memory is left in
# build/fuzz/artifacts/<target>/; copy it to the target's regressions folder
# (tests/fuzz/regressions/<target>/, tests/settings/regressions/<target>/) with the mend, so
# that `make test` keeps it mended.
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}
only=${FUZZ_TARGETS:-.}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || { echo "FUZZ_SECONDS: a whole number of seconds"; exit 2; }
for tool in clang clang++; do
    command -v "$tool" >/dev/null || { echo "make fuzz needs $tool (Debian: clang, libclang-rt-dev)"; exit 1; }
done

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVSP_SANITIZE=ON -DVSP_FUZZ=ON >/dev/null || exit 1
cmake --build build/fuzz ${FUZZ_JOBS:+-j "$FUZZ_JOBS"} \
    --target fuzz_settings dsemu_request_fuzz fuzz_parsers || exit 1

# name  program  max_len  input folders (seeds first, then the earlier findings)
targets=(
    "settings_sdf fuzz_settings_sdf 4096 applet/common/fuzz/seeds/sdf tests/settings/regressions/sdf"
    "settings_expression fuzz_settings_expression 4096 applet/common/fuzz/seeds/expression tests/settings/regressions/expression"
    "settings_value_text fuzz_settings_value_text 4096 applet/common/fuzz/seeds/value_text tests/settings/regressions/value_text"
    "settings_ini fuzz_settings_ini 4096 applet/common/fuzz/seeds/ini tests/settings/regressions/ini"
    "dsemu_request dsemu_request_fuzz 1024 tools/dsemu/fuzz/seeds"
)
for name in registry_text status_fields device_reply reply_frames exchange_reply xmodem_loader \
            inband_stream sct_settings port_settings_file wizard_state ds_script firmware_file \
            address_book; do
    max_len=4096
    [ "$name" = firmware_file ] && max_len=16384
    targets+=("$name fuzz_$name $max_len tests/fuzz/seeds/$name tests/fuzz/regressions/$name")
done

# The fuzz machine's state folder (its INI files and registry) on a memory file system where
# there is one: the file targets write several files per input.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

failed=()
ran=()
for entry in "${targets[@]}"; do
    read -r name program max_len folders <<<"$entry"
    [[ "$name" =~ $only ]] || continue
    corpus=build/fuzz/corpus/$name
    artifacts=build/fuzz/artifacts/$name/
    mkdir -p "$corpus" "$artifacts"
    inputs=()
    for folder in $folders; do
        [ -d "$folder" ] && inputs+=("$folder")
    done
    dictionary=tests/fuzz/dictionaries/$name.dict
    case "$name" in
        settings_ini | port_settings_file | wizard_state | ds_script) dictionary=tests/fuzz/dictionaries/ini.dict ;;
        status_fields | exchange_reply) dictionary=tests/fuzz/dictionaries/device_reply.dict ;;
    esac
    options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=512
             -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts")
    [ -f "$dictionary" ] && options+=(-dict="$dictionary")
    echo "== $name for ${seconds}s"
    if ./build/fuzz/bin/"$program" "${options[@]}" "$corpus" "${inputs[@]}" 2>"build/fuzz/$name.log"; then
        grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build/fuzz/$name.log" | tr '\n' ' '
        echo
    else
        tail -n 40 "build/fuzz/$name.log"
        failed+=("$name")
    fi
    ran+=("$name")
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]} (inputs in build/fuzz/artifacts/, logs in build/fuzz/)"
    exit 1
fi
echo "fuzzing clean: ${#ran[@]} targets, ${seconds}s each"
