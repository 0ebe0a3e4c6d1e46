// One libFuzzer program per target; VSP_FUZZ_ENTRY names the target's body. A machine runs for
// the whole process, since several targets reach files and the registry through it.

#include "applet/common/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vsp::fuzz::StartFuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vsp::fuzz::VSP_FUZZ_ENTRY(data, size);
}
