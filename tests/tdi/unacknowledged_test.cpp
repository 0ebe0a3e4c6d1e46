// A connection endpoint tells how much of what it sent the peer's TCP has not acknowledged yet,
// while the connection stands and, as it was at its end, after the peer reset it; and a query
// that waits for the count to fall below a bound completes once it has, or once the connection
// ended.

#include "platform/machine/machine.h"
#include "tests/framework_net/net_test_support.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <vector>

namespace vsp::test {
namespace {

class UnacknowledgedTest : public MachineTest {};

// One query of the endpoint's count, sent as a driver sends it: the buffer carries the bound of
// a waiting query on entry and the count on completion.
class CountQuery {
public:
    CountQuery(TestTcpSocket& socket, LONG type, ULONG bound = 0) {
        m_info->Unacknowledged = bound;
        KeInitializeEvent(&m_done, NotificationEvent, FALSE);
        FILE_OBJECT* file = socket.GetConnectionEndpointFileObject();
        DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
        PMDL mdl = IoAllocateMdl(m_info.get(), sizeof *m_info, FALSE, FALSE, nullptr);
        IRP* irp = TdiBuildInternalDeviceControlIrp(TDI_QUERY_INFORMATION, device, file, &m_done,
                                                    &m_status);
        MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
        TdiBuildQueryInformation(irp, device, file, nullptr, nullptr, type, mdl);
        m_pending = IoCallDriver(device, irp) == STATUS_PENDING;
    }
    ~CountQuery() { EXPECT_TRUE(Done(5000)) << "a query outlived its test"; }

    // Whether the request pended when it was sent.
    bool Pended() const { return m_pending; }
    // Waits up to `milliseconds` for the completion.
    bool Done(ULONG milliseconds) {
        LARGE_INTEGER limit;
        limit.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
        return KeWaitForSingleObject(&m_done, Executive, KernelMode, FALSE, &limit) ==
               STATUS_SUCCESS;
    }
    NTSTATUS Status() const { return m_status.Status; }
    ULONG Count() const { return m_info->Unacknowledged; }

private:
    std::unique_ptr<TDI_UNACKNOWLEDGED_INFO> m_info = std::make_unique<TDI_UNACKNOWLEDGED_INFO>();
    KEVENT m_done{};
    IO_STATUS_BLOCK m_status{};
    bool m_pending = false;
};

ULONG Unacknowledged(TestTcpSocket& socket) {
    CountQuery query(socket, TDI_QUERY_UNACKNOWLEDGED_INFO);
    EXPECT_TRUE(query.Done(5000));
    EXPECT_EQ(query.Status(), STATUS_SUCCESS);
    return query.Count();
}

// A client connected to a plain peer whose small receive buffer takes little: what it is sent
// beyond that waits unacknowledged with the sender.
class SlowPeer {
public:
    explicit SlowPeer(net::Policy& policy) : m_listener(PlainSocket(net::Kind::Tcp, policy)) {
        int small = 4096;
        ::setsockopt(m_listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(m_listener.Listen(1), 0);
        EXPECT_TRUE(client.Open(0));
        EXPECT_TRUE(client.EnableEvent(TDI_EVENT_DISCONNECT, TRUE));
        peer = ConnectToListener(client, m_listener);
        EXPECT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();
    }

    // Sends a megabyte, most of which the peer cannot take yet.
    void SendMuch() {
        std::vector<char> data(1 << 20, 'x');
        EXPECT_TRUE(client.Send(data.data(), static_cast<ULONG>(data.size()), 0, 5000));
    }
    // Reads until `total` bytes came (bounded in count and time).
    void ReadAll(std::size_t total) {
        std::vector<char> buffer(65536);
        std::size_t read = 0;
        for (int round = 0; round < 100000 && read < total; ++round) {
            if (!WaitReadable(peer))
                break;
            long got = peer.Receive(buffer.data(), buffer.size());
            if (got <= 0)
                break;
            read += static_cast<std::size_t>(got);
        }
        EXPECT_EQ(read, total);
    }

    TestTcpSocket client;
    net::Socket peer;

private:
    net::Socket m_listener;
};

TEST_F(UnacknowledgedTest, CountsWhatThePeerHasNotAcknowledgedUntilItHas) {
    SlowPeer link(TheMachine().Network());
    ASSERT_TRUE(link.peer.IsOpen());
    EXPECT_EQ(Unacknowledged(link.client), 0u);

    link.SendMuch();
    ULONG waiting = Unacknowledged(link.client);
    EXPECT_GT(waiting, 0u);
    EXPECT_LE(waiting, 1u << 20);

    // The peer resets: what it had not acknowledged stays counted after the end.
    link.peer.Abort();
    EXPECT_TRUE(link.client.signal.WaitFor([&] { return link.client.closed == 1; }));
    EXPECT_GT(Unacknowledged(link.client), 0u);
    link.client.Close();
}

TEST_F(UnacknowledgedTest, NothingIsCountedOnceThePeerTookEverything) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    ASSERT_EQ(listener.Listen(1), 0);
    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    net::Socket peer = ConnectToListener(client, listener);
    ASSERT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();
    char hello[] = "hello";
    ASSERT_TRUE(client.Send(hello, 5, 0, 5000));
    char got[5] = {};
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(peer.Receive(got, sizeof got), 5);
    // The peer's answer carries (or follows) its acknowledgement of what it read: once the
    // answer is here, nothing is left unacknowledged.
    ASSERT_EQ(peer.Send("ok", 2), 2);
    char answer[2] = {};
    EXPECT_EQ(client.Receive(answer, sizeof answer, TDI_RECEIVE_NORMAL), 2u);
    EXPECT_EQ(Unacknowledged(client), 0u);
    client.Close();
}

TEST_F(UnacknowledgedTest, AWaitBelowAHigherBoundEndsAtOnce) {
    SlowPeer link(TheMachine().Network());
    ASSERT_TRUE(link.peer.IsOpen());
    link.SendMuch();
    CountQuery query(link.client, TDI_QUERY_UNACKNOWLEDGED_BELOW, 2u << 20);
    EXPECT_FALSE(query.Pended());
    ASSERT_TRUE(query.Done(0));
    EXPECT_EQ(query.Status(), STATUS_SUCCESS);
    EXPECT_GT(query.Count(), 0u);
    EXPECT_LT(query.Count(), 2u << 20);
    link.client.Close();
}

TEST_F(UnacknowledgedTest, AWaitEndsOnceThePeerAcknowledgedEnough) {
    SlowPeer link(TheMachine().Network());
    ASSERT_TRUE(link.peer.IsOpen());
    link.SendMuch();
    // Nothing left unacknowledged: it waits while the peer reads nothing.
    CountQuery query(link.client, TDI_QUERY_UNACKNOWLEDGED_BELOW, 1);
    EXPECT_TRUE(query.Pended());
    EXPECT_FALSE(query.Done(0));
    link.ReadAll(1 << 20);
    ASSERT_TRUE(query.Done(5000));
    EXPECT_EQ(query.Status(), STATUS_SUCCESS);
    EXPECT_EQ(query.Count(), 0u);
    link.client.Close();
}

TEST_F(UnacknowledgedTest, AWaitEndsWithTheConnectionAndItsCountThen) {
    SlowPeer link(TheMachine().Network());
    ASSERT_TRUE(link.peer.IsOpen());
    link.SendMuch();
    CountQuery query(link.client, TDI_QUERY_UNACKNOWLEDGED_BELOW, 1);
    EXPECT_TRUE(query.Pended());
    link.peer.Abort();
    ASSERT_TRUE(query.Done(5000));
    EXPECT_EQ(query.Status(), STATUS_SUCCESS);
    EXPECT_GT(query.Count(), 0u);
    link.client.Close();
}

TEST_F(UnacknowledgedTest, ClosingTheEndpointEndsAWait) {
    SlowPeer link(TheMachine().Network());
    ASSERT_TRUE(link.peer.IsOpen());
    link.SendMuch();
    CountQuery query(link.client, TDI_QUERY_UNACKNOWLEDGED_BELOW, 1);
    EXPECT_TRUE(query.Pended());
    link.client.Close();
    EXPECT_TRUE(query.Done(5000));
}

} // namespace
} // namespace vsp::test
