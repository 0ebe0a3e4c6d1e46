#pragma once
// A monitor record as one readable line, for a person watching the ports (vspbox shows the
// records the monitoring driver keeps this way), e.g.
//   COM7 port opened
//   COM7 data sent (4 bytes) 41 42 FF 0D
//   COM7 connected to 127.0.0.1:1001 over UDP
// A record that does not hold together is described as such, never read past its end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessil {

std::string DescribeMonitorRecord(std::span<const std::uint8_t> record);

// A record's kind, port name and payload (which stays in the record); none when its header
// does not hold together.
struct RecordParts {
    std::uint32_t kind = 0;
    std::string port;
    std::span<const std::uint8_t> payload;
};
std::optional<RecordParts> SplitRecord(std::span<const std::uint8_t> record);

} // namespace tessil
