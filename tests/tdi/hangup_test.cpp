// A connection shut in both directions while its receive buffer is full reports a hang-up that
// no read can clear until the client takes its data: the network thread must not turn around
// on it while it waits.

#include "platform/machine/machine.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <vector>

namespace vsp::test {
namespace {

// Processor time the whole process has used, in seconds.
double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class HangupTest : public MachineTest {};

TEST_F(HangupTest, AHangUpBehindAFullBufferDoesNotKeepTheNetworkThreadBusy) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    ASSERT_EQ(listener.Listen(1), 0);
    net::Endpoint local;
    listener.LocalEndpoint(&local);

    TestTcpSocket client;
    client.takeLimit = 0; // told of the data, takes none of it
    ASSERT_TRUE(client.Open(0));
    ASSERT_TRUE(client.EnableEvent(TDI_EVENT_RECEIVE, TRUE));
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    ASSERT_TRUE(client.Connect(&address, 5000)) << std::hex << client.GetStatus();
    net::Socket peer = listener.Accept(net::Blocking::Yes, nullptr, nullptr);
    ASSERT_TRUE(peer.IsOpen());

    // More than the endpoint reads ahead: the rest and the peer's FIN wait in the socket.
    std::vector<char> data(80 * 1024, 'x');
    ASSERT_EQ(peer.Send(data.data(), data.size()), static_cast<long>(data.size()));
    ASSERT_TRUE(client.signal.WaitFor([&] { return client.indications == 1; }));
    peer.Close();

    // Our FIN goes out; the wait for the peer's answer (which sits behind the unread data)
    // runs its full time.
    constexpr ULONG kWaitMilliseconds = 600;
    double processorBefore = ProcessorSeconds();
    auto start = std::chrono::steady_clock::now();
    client.Disconnect(TDI_DISCONNECT_RELEASE, kWaitMilliseconds);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = ProcessorSeconds() - processorBefore;
    EXPECT_GE(elapsed, kWaitMilliseconds / 1000.0 * 0.9);
    EXPECT_LT(used, elapsed / 4) << "the process used " << used << " s of processor time in "
                                 << elapsed << " s";
    EXPECT_TRUE(client.signal.WaitFor([&] { return client.closed == 1; }));
    client.Close();
}

} // namespace
} // namespace vsp::test
