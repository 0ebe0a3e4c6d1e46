#pragma once
// Port status codes that the driver writes to the device key's `LastError` value. The tools
// read them and name them (vspNoError, vspInvalidConfiguration, ...).

#include <cstdint>

constexpr std::uint32_t kLastErrorNone = 0;        // the port's worker has started
constexpr std::uint32_t kLastErrorOutOfMemory = 8; // receive ring not allocated
constexpr std::uint32_t kLastErrorInvalidConfiguration = 0xE0000001; // `PortName` empty
constexpr std::uint32_t kLastErrorComNameInUse = 0xE0000002;         // a DOS name exists already
constexpr std::uint32_t kLastErrorDataPortInUse = 0xE0000003;        // data or lookup socket
constexpr std::uint32_t kLastErrorControlPortInUse = 0xE0000004;     // out-of-band command socket
// Never written by the drivers; the tools know it.
constexpr std::uint32_t kLastErrorCannotSubstitute = 0xE0000005;
