// Work items that a transport left in the port's work list when its pipeline was torn down
// are dropped by the next pipeline, never run against it (or against the freed transport), and
// an item that a later event made stale does not undo that event.
// Runs on the port core's in-memory binding with sockets that the test drives.

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/transport/transport.h"
#include "driver/core/transport/transport_parts.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/transport/fake_sockets.h"

#include <gtest/gtest.h>

using portcore_test::Bytes;
using transport_test::FakeSockets;

namespace {

TEST(StaleWorkItems, AreDroppedByTheNextPipeline) {
    constexpr IpEndpoint kDeviceServer = {0x7F000009, 1001};
    portcore_test::TestPort port;
    port.Key().SetString("PortName", u"COM4");
    port.Key().SetDword("OnFly", 1);
    port.Key().SetDword("ConnectMode", 0);
    port.Key().SetDword("DestinationIp", kDeviceServer.ip);
    ASSERT_TRUE(port.Load());
    port.Settings().SetEffectiveOnFly(1);
    FakeSockets sockets;
    CTransportParts parts(sockets);

    // The first pipeline: a datagram of the device server queues a connection report.
    auto first = std::make_unique<CConnection>();
    ASSERT_TRUE(BuildConnection(port, *first, parts));
    first->Transport()->OnPortOpened();
    FakeSockets::Udp* firstData = sockets.udp[1];
    const std::uint8_t data[] = {'x'};
    ASSERT_TRUE(firstData->client.OnReceiveDatagram(kDeviceServer, data));
    first.reset(); // torn down with the report still queued

    // The second pipeline: had the report run against it, it would have connected and
    // synchronised at once.
    CConnection second;
    ASSERT_TRUE(BuildConnection(port, second, parts));
    second.Transport()->OnPortOpened();
    FakeSockets::Udp* secondData = sockets.udp[4];
    sockets.sent.clear();
    port.WorkList().RunWorkItems(&second);
    EXPECT_TRUE(sockets.sent.empty());

    // Its own report runs: the connection the device server made is synchronised.
    ASSERT_TRUE(secondData->client.OnReceiveDatagram(kDeviceServer, data));
    port.WorkList().RunWorkItems(&second);
    ASSERT_EQ(sockets.sent.size(), 9u);
    EXPECT_EQ(sockets.sent[0].destination, (IpEndpoint{kDeviceServer.ip, kCommandPort}));
    EXPECT_EQ(sockets.sent[0].bytes, (Bytes{'P', 'G', '2', '0'}));
    EXPECT_EQ(port.Sink().Blocks(), (std::vector<Bytes>{{'x'}, {'x'}}));
}

// Connecting at open: the opening's timer has posted its connect when a write connects before
// the worker gets to it. The connect finds the connection made and keeps it: no disconnect,
// no second announcement, and the write's data went out.
TEST(StaleWorkItems, AConnectPostedBeforeAWriteConnectedKeepsTheConnection) {
    constexpr IpEndpoint kDeviceServer = {0x7F000009, 1001};
    portcore_test::TestPort port;
    port.Key().SetString("PortName", u"COM4");
    port.Key().SetDword("OnFly", 0);
    port.Key().SetDword("ConnectMode", 0);
    port.Key().SetDword("DestinationIp", kDeviceServer.ip);
    ASSERT_TRUE(port.Load());
    portcore_test::RecordingMonitor monitor;
    CMonitorLink link;
    ASSERT_TRUE(link.Link(monitor.Entry()));
    port.UseMonitorLink(&link);
    FakeSockets sockets;
    CTransportParts parts(sockets);
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    connection.Transport()->OnPortOpened();
    ASSERT_TRUE(port.WaitForWakeup(5000)); // the connect is posted

    const std::uint8_t data[] = {'a'};
    connection.Write(data);
    port.WorkList().RunWorkItems(&connection);
    connection.Write(data);

    std::vector<Bytes> toDeviceServer;
    for (const auto& datagram : sockets.sent)
        if (datagram.destination == kDeviceServer)
            toDeviceServer.push_back(datagram.bytes);
    EXPECT_EQ(toDeviceServer, (std::vector<Bytes>{{'a'}, {'a'}}));
    auto count = [&](std::uint32_t kind) {
        std::size_t seen = 0;
        for (const Bytes& record : monitor.Records())
            seen += ReadLittleEndian32(record, 0) == kind ? 1 : 0;
        return seen;
    };
    EXPECT_EQ(count(MON_DISCONNECTED), 0u);
    EXPECT_EQ(count(MON_CONNECTED), 1u);
}

} // namespace
