#pragma once
// The in-band command channel: requests travel inside the data stream as 0xFF 0x02, the text
// "%s%d" and CR, handed straight to the transport (neither escaped, packetised nor switched);
// application data have every 0xFF doubled (the escaper stage), and the device server's
// replies are split off the received stream (the parser stage). The control owns both stages.
//
// A request first flushes what the transmit chain still holds, so a setting never overtakes
// data written before it.

#include "driver/core/onfly/inband_escaper.h"
#include "driver/core/onfly/inband_parser.h"
#include "driver/core/onfly/onfly_control.h"

class COnFlyInbandControl : public COnFlyControl {
public:
    COnFlyInbandControl(IPortCore& port, CTransport& transport);

    CFilterNode* TransmitStage() override { return &m_escaper; }
    CFilterNode* ReceiveStage() override { return &m_parser; }

protected:
    std::size_t Format(std::span<std::uint8_t> out, const char* name, std::int32_t value) override;
    void Send(const IpEndpoint& commandAddress, std::span<const std::uint8_t> bytes) override;
    void FlushPendingData() override { m_escaper.Flush(); }
    bool RepliesFollowTheConnection() const override { return true; }

private:
    CInbandEscaper m_escaper;
    CInbandParser m_parser;
};
