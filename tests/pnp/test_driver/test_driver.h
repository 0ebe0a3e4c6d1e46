#pragma once
// What the PnP tests need to know about the test driver image.

#include "platform/kernel/types.h"

namespace vsp::test {

// The COM-port device interface the driver registers and enables while started.
inline constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
// Every allocation of the driver carries this tag.
inline constexpr char kTestDriverTag[] = "VTst";
// A service whose name ends so makes DriverEntry fail.
inline constexpr char kFailingServiceSuffix[] = "Fail";

} // namespace vsp::test
