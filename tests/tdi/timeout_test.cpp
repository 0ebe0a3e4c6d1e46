// A connect that gets no answer ends with STATUS_IO_TIMEOUT on the machine clock.

#include "platform/kernel/clock.h"
#include "platform/machine/machine.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class ConnectTimeoutTest : public MachineTest {
protected:
    MachineOptions MakeOptions() override {
        MachineOptions options = MachineTest::MakeOptions();
        options.clockScale = 20.0;
        return options;
    }
};

TEST_F(ConnectTimeoutTest, AConnectNobodyAnswersTimesOut) {
    net::Policy& policy = TheMachine().Network();
    // A listener whose queue is full drops further connection requests unanswered.
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    ASSERT_EQ(listener.Listen(0), 0);
    net::Endpoint local;
    listener.LocalEndpoint(&local);
    std::vector<net::Socket> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(net::Socket::Open(net::Kind::Tcp, net::Blocking::No));
        fillers.back().Connect(policy, local);
    }

    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    Clock& clock = TheMachine().GetClock();
    std::int64_t start = clock.Now();
    EXPECT_FALSE(client.Connect(&address, 3000));
    EXPECT_EQ(client.GetStatus(), STATUS_IO_TIMEOUT);
    EXPECT_GE(clock.Now() - start, 3000LL * 10000);
    // The endpoint is free for another attempt.
    EXPECT_FALSE(client.Connect(&address, 100));
    EXPECT_EQ(client.GetStatus(), STATUS_IO_TIMEOUT);
}

} // namespace
} // namespace vsp::test
