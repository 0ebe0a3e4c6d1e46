#pragma once
// An application's plain use of an open COM port through the serial API, the same on either
// kind of port: set the word length, write, and read back what the device server echoes.

#include "platform/win32/comm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vsp::test {

// 9600 baud, no parity, one stop bit and `dataBits` data bits; false when refused.
bool SetWordLength(HANDLE port, BYTE dataBits);

// Writes `text`, then reads as many bytes (within 10 s); what came back.
std::string EchoThrough(HANDLE port, const std::string& text);

// At 7 data bits, sends bytes that the device server echoes with every 0xFF escaped: each
// comes back as 0x7F, and plain text after them comes back as it went. Empty when all held, else
// what came back instead.
std::string SevenBitEchoFailures(HANDLE port);

// The on-the-fly modes that escape 0xFF in the data: 2 with in-band commands, 3 without.
inline constexpr std::uint32_t kEscapingModes[] = {2, 3};
std::string EscapingModeName(const ::testing::TestParamInfo<std::uint32_t>& info);

} // namespace vsp::test
