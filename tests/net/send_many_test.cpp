// Socket::SendMany: whatever rows of datagrams it lets the system cut apart, every receiver gets
// exactly the datagrams it was sent, each whole, in order.

#include "platform/net/policy.h"
#include "platform/net/socket.h"
#include "tests/net/own_loopback.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vsp::net {
namespace {

struct Sent {
    // Indexes both receivers and where.
    int receiver; // 0 or 1
    std::size_t length;
};

struct BatchCase {
    const char* name;
    std::vector<Sent> datagrams;
};

// Gives count identical datagrams for one receiver.
std::vector<Sent> Row(int receiver, std::size_t length, std::size_t count) {
    return std::vector<Sent>(count, Sent{receiver, length});
}

std::vector<Sent> Joined(std::initializer_list<std::vector<Sent>> parts) {
    std::vector<Sent> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Segmented lets SendMany use segmentation. OneByOne turns segmentation off. RefusedBySystem turns
// it on but disables UDP checksums on the sender, so the system declines to cut the messages
// apart.
enum class Cutting { Segmented, OneByOne, RefusedBySystem };

class SendManyTest : public ::testing::TestWithParam<Cutting> {};

TEST_P(SendManyTest, EveryReceiverGetsItsDatagramsWholeAndInOrder) {
    // The cases vary sizes within a row and use a shorter last datagram and an empty datagram.
    // They also cover two destinations in turns, a row of 64, three datagrams of 30000 bytes and
    // forty of one byte.
    const BatchCase cases[] = {
        {"a row with a shorter last one", Joined({Row(0, 1024, 5), Row(0, 300, 1)})},
        {"sizes that change", {{0, 100}, {0, 100}, {0, 200}, {0, 200}, {0, 50}}},
        {"a longer one after a row", Joined({Row(0, 300, 3), Row(0, 1024, 2)})},
        {"two destinations in turns", {{0, 64}, {0, 64}, {1, 64}, {1, 64}, {0, 64}, {1, 10}}},
        {"an empty one inside a row", {{0, 10}, {0, 10}, {0, 0}, {0, 10}, {0, 10}}},
        {"sixty-four of 1024 bytes", Row(0, 1024, 64)},
        {"a row longer than one IP packet", Row(1, 30000, 3)},
        {"one-byte datagrams", Row(0, 1, 40)},
    };
    Policy policy;
    Socket receivers[2];
    Endpoint where[2];
    for (int i = 0; i < 2; ++i) {
        receivers[i] = Socket::Open(Kind::Udp, Blocking::Yes);
        // A receive buffer of 4 << 20 = 4194304 bytes lets a whole batch queue before any of it is
        // read.
        ASSERT_EQ(receivers[i].SetReceiveBuffer(4 << 20), 0);
        ASSERT_EQ(receivers[i].Bind(policy, {OwnLoopback(static_cast<std::uint8_t>(20 + i)), 0}),
                  0);
        ASSERT_EQ(receivers[i].LocalEndpoint(&where[i]), 0);
    }
    Socket sender = Socket::Open(Kind::Udp, Blocking::Yes);
    sender.SetSegmentation(GetParam() != Cutting::OneByOne);
    if (GetParam() == Cutting::RefusedBySystem) {
        // Without UDP checksums the system will not cut a message apart.
        int on = 1;
        ASSERT_EQ(::setsockopt(sender.Fd(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
    }
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case may exceed what one SendMany call accepts.
        ASSERT_LE(c.datagrams.size(), Socket::kMostSentAtOnce);
        std::vector<std::string> bytes;
        std::vector<OutgoingDatagram> batch;
        for (std::size_t i = 0; i < c.datagrams.size(); ++i)
            bytes.emplace_back(c.datagrams[i].length, static_cast<char>('A' + i % 50));
        // The batch points into the strings in bytes, which is why bytes is filled completely
        // first and not grown afterwards.
        for (std::size_t i = 0; i < c.datagrams.size(); ++i)
            batch.push_back({bytes[i].data(), bytes[i].size(), where[c.datagrams[i].receiver]});
        std::size_t next = 0;
        // SendMany may send only part of the batch and returns how many datagrams went, or a
        // negated error. The loop resumes at next and stops after 64 calls.
        for (int call = 0; call < 64 && next < batch.size(); ++call) {
            long sent = sender.SendMany(batch.data() + next, batch.size() - next);
            ASSERT_GT(sent, 0) << "error " << -sent;
            next += static_cast<std::size_t>(sent);
        }
        ASSERT_EQ(next, batch.size());
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            Socket& receiver = receivers[c.datagrams[i].receiver];
            pollfd ready{receiver.Fd(), POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "datagram " << i << " did not come";
            // A 65536-byte buffer holds any datagram of these cases, so truncation or a wrong
            // length shows datagrams were merged.
            std::string got(65536, '\0');
            bool truncated = true;
            long length = receiver.ReceiveFrom(got.data(), got.size(), nullptr, &truncated);
            ASSERT_GE(length, 0);
            // Shrinks to the received length so the comparison covers only what arrived.
            got.resize(static_cast<std::size_t>(length));
            EXPECT_FALSE(truncated);
            EXPECT_EQ(got, bytes[i]) << "datagram " << i;
        }
        // A zero-timeout poll must find nothing left once every expected datagram has been read.
        for (Socket& receiver : receivers) {
            pollfd more{receiver.Fd(), POLLIN, 0};
            EXPECT_EQ(::poll(&more, 1, 0), 0) << "a datagram too many";
        }
    }
}

// Names each instance after its Cutting value.
INSTANTIATE_TEST_SUITE_P(Cuttings, SendManyTest,
                         ::testing::Values(Cutting::Segmented, Cutting::OneByOne,
                                           Cutting::RefusedBySystem),
                         [](const auto& info) {
                             switch (info.param) {
                             case Cutting::Segmented:
                                 return "Segmented";
                             case Cutting::OneByOne:
                                 return "OneByOne";
                             default:
                                 return "RefusedBySystem";
                             }
                         });

} // namespace
} // namespace vsp::net
