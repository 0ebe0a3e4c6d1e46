// One libFuzzer program per settings fuzz target; VSP_FUZZ_ENTRY names the target's body. A
// machine runs for the whole process, since the INI exchange reaches files through it.

#include "applet/common/fuzz/fuzz_entries.h"
#include "applet/common/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    vsp::fuzz::StartFuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vsp::fuzz::VSP_FUZZ_ENTRY(data, size);
}
