// The serial line of the device: the on-the-fly "P" commands, the pins and the pin reports.
//
// Set commands answer "A" with the value now in force; "PG<n>" answers "A" with the level of
// pin n. A pin report is "J" with the levels of the reported inputs as bits (bit n for pin n),
// so a clear bit 2 means DSR active and a clear bit 4 CTS active.

#include "tools/dsemu/device.h"

#include "tools/dsemu/converter.h"

#include <algorithm>

namespace dsemu {

namespace {

struct LineCommand {
    const char* name;
    long maximum;
};

constexpr LineCommand kLineCommands[] = {
    {"PBR", 11},  // baud-rate index
    {"PPR", 4},   // parity
    {"PBB", 1},   // data bits: 0 seven, 1 eight
    {"PFC", 1},   // RTS/CTS flow control
    {"PNB", 255}, // inputs reported in pin reports
};

bool IsOutput(int pin) {
    return pin == 0 || pin == 1 || pin == 3 || pin == 5;
}
bool IsInput(int pin) {
    return pin == 2 || pin == 4;
}

} // namespace

Response Device::HandleOnFly(const Request& request, const Origin& origin) {
    // Out-of-band commands obey "RC", in-band ones "IB"; the programming channels always work.
    bool inband = origin.channel == Channel::DataUdp || origin.channel == Channel::DataTcp;
    if (origin.channel == Channel::Command && m_settings.Number(setting::kOnFly, 1) == 0)
        return Response{"F"};
    if (inband && m_settings.Number(setting::kInband, 0) == 0)
        return Response{"F"};
    if (!request.wellFormed)
        return Response{"C"};
    if (origin.channel == Channel::Command)
        m_lastOnFlySender = origin.sender;

    const std::string& name = request.name;
    if (name.size() == 3 && (name[1] == 'G' || name[1] == 'S') && name[2] >= '0' &&
        name[2] <= '9') {
        int pin = name[2] - '0';
        if (name[1] == 'G') {
            if (pin >= kPinCount)
                return Response{"C"};
            return Response{"A" + std::to_string(m_pins[static_cast<std::size_t>(pin)])};
        }
        if (!IsOutput(pin) || !request.number || (*request.number != 0 && *request.number != 1))
            return Response{"C"};
        m_pins[static_cast<std::size_t>(pin)] = static_cast<int>(*request.number);
        return Response{"A" + std::to_string(*request.number)};
    }

    for (const LineCommand& command : kLineCommands) {
        if (name != command.name)
            continue;
        if (!request.number || *request.number < 0 || *request.number > command.maximum)
            return Response{"C"};
        int value = static_cast<int>(*request.number);
        if (name == "PBR")
            m_line.baudIndex = value;
        else if (name == "PPR")
            m_line.parity = value;
        else if (name == "PBB")
            m_line.dataBits = value;
        else if (name == "PFC")
            m_line.flow = value;
        else
            m_line.notifyMask = value;
        return Response{"A" + std::to_string(value)};
    }
    return Response{"F"};
}

std::optional<std::string> Device::SetPin(int pin, int level) {
    if (pin < 0 || pin >= kPinCount)
        return std::nullopt;
    int normalized = level != 0 ? 1 : 0;
    int& current = m_pins[static_cast<std::size_t>(pin)];
    bool changed = current != normalized;
    current = normalized;
    if (!changed || !IsInput(pin) || (m_line.notifyMask & (1 << pin)) == 0)
        return std::nullopt;
    int report = 0;
    for (int i = 0; i < kPinCount; ++i)
        report |= m_pins[static_cast<std::size_t>(i)] << i;
    return "J" + std::to_string(report & m_line.notifyMask);
}

std::optional<Endpoint> Device::PinReportTarget() const {
    if (!m_lastOnFlySender)
        return std::nullopt;
    Endpoint target = *m_lastOnFlySender;
    if (m_settings.Number(setting::kNotifyPort, 0) == 1)
        target.port = kCommandPort;
    return target;
}

void Device::LoadLineFromSettings() {
    m_line.baudIndex = static_cast<int>(m_settings.Number(setting::kBaud, 3));
    m_line.parity = static_cast<int>(m_settings.Number(setting::kParity, 0));
    m_line.dataBits = static_cast<int>(m_settings.Number(setting::kDataBits, 1));
    m_line.flow = static_cast<int>(m_settings.Number(setting::kFlow, 0));
    m_line.notifyMask = static_cast<int>(m_settings.Number(setting::kNotify, 20));
    // The address configuration comes into force with the line's settings.
    m_dhcp = m_settings.Number(setting::kDhcp, 0) != 0;
}

RoutingInfo Device::MakeRouting() const {
    // A small device: fixed 2 KiB buffers, and data never wait in them here.
    constexpr int kBufferCapacity = 2048;
    RoutingInfo routing;
    routing.remote = m_dataPeer.value_or(Endpoint{});
    routing.ethernetToSerialCapacity = kBufferCapacity;
    routing.serialToEthernetCapacity = kBufferCapacity;
    routing.baudIndex = m_line.baudIndex;
    routing.portOpen = m_dataConnection != '*';
    if (m_converter)
        routing.duplex = "FHA"[std::clamp<long>(m_settings.Number(converter::kSerialInterface, 0), 0, 2)];
    routing.rtsCtsFlow = m_line.flow != 0;
    routing.parity = m_line.parity;
    routing.eightBits = m_line.dataBits != 0;
    routing.rtsHigh = m_pins[5] == 0;
    routing.ctsHigh = m_pins[4] == 0;
    routing.dtrHigh = m_pins[3] == 0;
    routing.dsrHigh = m_pins[2] == 0;
    return routing;
}

} // namespace dsemu
