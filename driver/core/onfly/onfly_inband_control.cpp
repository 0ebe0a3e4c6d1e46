/*
 * Frames in-band on-the-fly requests as the escape byte, a start byte, the formatted text and an
 * end byte, and sends them through the transport whatever the command address.
 */
#include "driver/core/onfly/onfly_inband_control.h"

#include "driver/core/onfly/inband_escape.h"
#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/transport/transport.h"

namespace {
constexpr std::uint8_t kRequestStart = 0x02;
constexpr std::uint8_t kRequestEnd = 0x0D;
} // namespace

COnFlyInbandControl::COnFlyInbandControl(IPortCore& port, CTransport& transport)
    : COnFlyControl(port, transport), m_parser(*this) {}

std::size_t COnFlyInbandControl::Format(std::span<std::uint8_t> out, const char* name,
                                        std::int32_t value) {
    if (out.size() < 3)
        return 0;
    std::span<char> text(reinterpret_cast<char*>(out.data()) + 2, out.size() - 2);
    std::size_t length = FormatOnFlyText(text, name, value);
    // Zero-length text, or text that leaves no room for the end byte, fails: in 10 bytes, 7 text
    // bytes fit (7 + 3 = 10) but 8 do not.
    if (length == 0 || length + 3 > out.size())
        return 0;
    out[0] = kEscape;
    out[1] = kRequestStart;
    out[2 + length] = kRequestEnd;
    return length + 3;
}

void COnFlyInbandControl::Send(const IpEndpoint&, std::span<const std::uint8_t> bytes) {
    Transport().Send(bytes);
}
