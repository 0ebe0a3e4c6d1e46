// A connection shut in both directions while its receive buffer is full reports a hang-up that
// no read can clear until the client takes its data: the network thread must not turn around
// on it while it waits.

#include "platform/machine/machine.h"
#include "platform/tdi/network_thread.h"
#include "platform/tdi/transport.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vsp::test {
namespace {

class HangupTest : public MachineTest {};

TEST_F(HangupTest, AHangUpBehindAFullBufferDoesNotKeepTheNetworkThreadBusy) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    ASSERT_EQ(listener.Listen(1), 0);

    TestTcpSocket client;
    client.takeLimit = 0; // told of the data, takes none of it
    ASSERT_TRUE(client.Open(0));
    ASSERT_TRUE(client.EnableEvent(TDI_EVENT_RECEIVE, TRUE));
    net::Socket peer = ConnectToListener(client, listener);
    ASSERT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();

    // More than the endpoint reads ahead: the rest and the peer's FIN wait in the socket.
    std::vector<char> data(80 * 1024, 'x');
    ASSERT_EQ(peer.Send(data.data(), data.size()), static_cast<long>(data.size()));
    ASSERT_TRUE(client.signal.WaitFor([&] { return client.indications == 1; }));
    peer.Close();

    // Our FIN goes out; the wait for the peer's answer (which sits behind the unread data)
    // runs its full time. The network thread meanwhile comes round only for what happens (the
    // FIN, the time-out, a handful of wake-ups); one that turned around on the hang-up would
    // come round thousands of times, however loaded the processors are.
    constexpr ULONG kWaitMilliseconds = 600;
    constexpr std::uint64_t kFewTurns = 50;
    tdi::NetworkThread& network = TheMachine().Tdi().Network();
    std::uint64_t turnsBefore = network.Turns();
    ULONGLONG machineStart = KeQueryInterruptTime();
    client.Disconnect(TDI_DISCONNECT_RELEASE, kWaitMilliseconds);
    ULONGLONG waited = KeQueryInterruptTime() - machineStart;
    std::uint64_t turns = network.Turns() - turnsBefore;
    EXPECT_GE(waited, kWaitMilliseconds * 10000ULL);
    EXPECT_LT(turns, kFewTurns) << "the network thread came round " << turns << " times";
    EXPECT_TRUE(client.signal.WaitFor([&] { return client.closed == 1; }));
    client.Close();
}

} // namespace
} // namespace vsp::test
