// An out-of-band command socket that cannot be opened: the port starts, and its status code
// 0xE0000004 stays visible (the worker writes what the pipeline reports, not 0).

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_udp_control.h"
#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/settings/port_status.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/transport/fake_sockets.h"

#include <gtest/gtest.h>

using portcore_test::Bytes;
using transport_test::FakeSockets;

namespace {

// The fake sockets fail every Open, so building the control is all it takes to reach the failure
// path. No open or write on the port is needed to see the code and the monitor record.
TEST(CommandSocket, ThatCannotBeOpenedStaysVisible) {
    portcore_test::TestPort port;
    port.Key().SetString("PortName", u"COM4");
    ASSERT_TRUE(port.Load());
    portcore_test::RecordingMonitor monitor;
    CMonitorLink link;
    ASSERT_TRUE(link.Link(monitor.Entry()));
    port.UseMonitorLink(&link);
    portcore_test::RecordingTransport transport;
    FakeSockets sockets;
    sockets.failOpen = true;

    COnFlyUdpControl control(port, transport, sockets);
    EXPECT_EQ(control.LastErrorAtStart(), kLastErrorControlPortInUse);
    const portcore_test::FakeKeyNode::Value* lastError = port.Key().Find("LastError");
    ASSERT_NE(lastError, nullptr);
    // The value is stored little-endian. The bytes 04 00 00 E0 read back as 0xE0000004, not 0 and
    // not the socket's own status.
    EXPECT_EQ(lastError->data, (Bytes{0x04, 0x00, 0x00, 0xE0}));
    ASSERT_EQ(monitor.Records().size(), 1u);
    const Bytes record = monitor.Records()[0];
    // A record's first 32-bit word is its kind. Exactly one record, of the socket-failure kind, is
    // expected.
    EXPECT_EQ(ReadLittleEndian32(record, 0), MON_SOCKET_FAILED);
    // Only the record's last two bytes are checked, and both must be zero.
    EXPECT_EQ(Bytes(record.end() - 2, record.end()), (Bytes{0, 0}));
}

// When the socket opens, no LastError value is written at all: Find returns null rather than a
// stored zero.
TEST(CommandSocket, ThatOpensLeavesTheStartCodeZero) {
    portcore_test::TestPort port;
    port.Key().SetString("PortName", u"COM4");
    ASSERT_TRUE(port.Load());
    portcore_test::RecordingTransport transport;
    FakeSockets sockets;
    COnFlyUdpControl control(port, transport, sockets);
    EXPECT_EQ(control.LastErrorAtStart(), 0u);
    EXPECT_EQ(port.Key().Find("LastError"), nullptr);
}

} // namespace
