#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/onfly/inband_escaper.h"
#include "driver/core/onfly/onfly_inband_control.h"
#include "tests/onfly/onfly_fakes.h"
#include "tests/portcore/test_port.h"

#include <algorithm>
#include <vector>

namespace vsp::fuzz {
namespace {

using portcore_test::Bytes;

void Check(bool condition, const char* what) {
    fuzz::Check(condition, "in-band stream", what);
}

// A sink that keeps every data byte the parser passes on.
class DataSink : public CFilterNode {
public:
    DataSink() : CFilterNode(StageOwnership::Member) {}
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        received.insert(received.end(), bytes.begin(), bytes.end());
        return static_cast<std::uint32_t>(bytes.size());
    }
    Bytes received;
};

// A port accessed in-band, its receive chain the parser and the sink, as the transport of a
// TCP connection feeds it.
class InbandPort {
public:
    InbandPort() {
        m_port.Key().SetString("PortName", u"COM6");
        m_port.Key().SetDword("OnFly", 2);
        Check(m_port.Load(), "the port's settings do not load");
        Check(m_link.Link(m_monitor.Entry()), "the monitor does not link");
        m_port.UseMonitorLink(&m_link);
        m_port.Settings().SetEffectiveOnFly(2);
        m_transport.SetDestination(&m_port.Settings().Destination());
        m_receive.PushFront(&m_sink);
        m_receive.PushFront(m_control.ReceiveStage());
    }
    ~InbandPort() { m_receive.Clear(); }

    // The stream in pieces of `step` bytes; the data bytes that came through.
    const Bytes& Receive(std::span<const std::uint8_t> stream, std::size_t step) {
        for (std::size_t at = 0; at < stream.size(); at += step) {
            std::span<const std::uint8_t> piece =
                stream.subspan(at, std::min(step, stream.size() - at));
            Check(m_receive.First()->Write(piece) == piece.size(), "a piece was not taken whole");
        }
        return m_sink.received;
    }

private:
    onfly_test::LinePort m_port;
    CMonitorLink m_link;
    portcore_test::RecordingMonitor m_monitor;
    onfly_test::LoggingTransport m_transport;
    COnFlyInbandControl m_control{m_port, m_transport};
    DataSink m_sink;
    CFilterChain m_receive;
};

} // namespace

int FuzzInbandStream(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t step = data[0] % 16 + 1;
    std::span<const std::uint8_t> stream(data + 1, size - 1);

    const Bytes whole = InbandPort().Receive(stream, stream.size() + 1);
    Check(whole.size() <= stream.size(), "more data than bytes received");
    Check(InbandPort().Receive(stream, step) == whole, "the data depend on how the stream arrives");

    // The stream as application data: escaped by the transmit stage, it comes back whole.
    CInbandEscaper escaper;
    DataSink escaped;
    CFilterChain transmit;
    transmit.PushFront(&escaped);
    transmit.PushFront(&escaper);
    Check(transmit.First()->Write(stream) == stream.size(), "the escaper did not take the data");
    transmit.Clear();
    Bytes original(stream.begin(), stream.end());
    Check(InbandPort().Receive(escaped.received, step) == original,
          "escaped data did not come back as they were sent");
    return 0;
}

} // namespace vsp::fuzz
