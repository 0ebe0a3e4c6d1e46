// The ICMP socket of the socket layer: an echo to a loopback address comes back with the IP
// header in front and the identifier it was sent with, whichever kind of socket the host gives
// (a ping socket or a raw one); the network policy applies to it as to datagrams.

#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <vector>

namespace vsp::net {
namespace {

// Builds an ICMP echo request: type 8, code 0, a checksum slot, then the identifier and sequence
// number high byte first, then 32 payload bytes that vary with the identifier. This gives 40 bytes
// in all, so the 16-bit sum below leaves no odd byte.
std::vector<std::uint8_t> EchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    std::vector<std::uint8_t> message = {8,
                                         0,
                                         0,
                                         0,
                                         static_cast<std::uint8_t>(identifier >> 8),
                                         static_cast<std::uint8_t>(identifier),
                                         static_cast<std::uint8_t>(sequence >> 8),
                                         static_cast<std::uint8_t>(sequence)};
    for (int index = 0; index < 32; ++index)
        message.push_back(static_cast<std::uint8_t>(index * 11 + identifier));
    // The checksum slot is still zero here, so the sum covers only the other fields.
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index + 1 < message.size(); index += 2)
        sum += static_cast<std::uint32_t>(message[index] << 8 | message[index + 1]);
    // Folds carries back into the low 16 bits, making a ones' complement sum; for example 0x1FFFE
    // becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16 != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The complement of the folded sum is stored high byte first; in the example above 0xFFFF
    // would store 0x00 0x00.
    message[2] = static_cast<std::uint8_t>(~sum >> 8);
    message[3] = static_cast<std::uint8_t>(~sum);
    return message;
}

TEST(IcmpSocket, AnEchoComesBackWithItsHeaderAndIdentifier) {
    int error = 0;
    // The socket does not block, so the receive loop waits with poll rather than in ReceiveFrom.
    Socket socket = Socket::Open(Kind::Icmp, Blocking::No, &error);
    if (!socket.IsOpen())
        GTEST_SKIP() << "the host grants no ICMP socket here (" << error << ")";
    Policy policy;
    const std::uint32_t target = MakeAddress(127, 0, 0, 1);
    const std::uint16_t identifiers[] = {0x1234, 0xABCD};
    for (std::uint16_t identifier : identifiers) {
        std::vector<std::uint8_t> request = EchoRequest(identifier, 7);
        // ICMP has no ports, so the endpoint's port is 0; the send must take the whole request.
        ASSERT_EQ(socket.SendTo(policy, request.data(), request.size(), {target, 0}),
                  static_cast<long>(request.size()));
    }
    std::vector<std::uint16_t> replies;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls in steps of 100 ms until both replies arrive or five seconds pass; a poll timeout just
    // retries.
    while (replies.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{socket.Fd(), POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        std::uint8_t buffer[1100];
        Endpoint source;
        long length = socket.ReceiveFrom(buffer, sizeof buffer, &source, nullptr);
        // 28 bytes is a 20-byte IP header plus the 8-byte ICMP header, the least a reply can hold.
        ASSERT_GE(length, 28);
        // The low nibble of the first IP byte counts the header in 32-bit words; the usual 5 gives
        // 20 bytes.
        int header = 4 * (buffer[0] & 0x0F);
        ASSERT_GE(length, header + 8);
        EXPECT_EQ(buffer[9], 1); // ICMP
        // Bytes 12 to 15 of the IP header are the source address, high byte first.
        std::uint32_t from = static_cast<std::uint32_t>(buffer[12]) << 24 |
                             static_cast<std::uint32_t>(buffer[13]) << 16 |
                             static_cast<std::uint32_t>(buffer[14]) << 8 | buffer[15];
        const std::uint8_t* message = buffer + header;
        // A raw socket also sees the requests going out on the loopback interface.
        if (message[0] != 0 || from != target)
            continue;
        // Bytes 4 and 5 of an echo reply carry the identifier of the request it answers.
        replies.push_back(static_cast<std::uint16_t>(message[4] << 8 | message[5]));
        // The sequence number 7 has a high byte of 0, so only the low byte is checked.
        EXPECT_EQ(message[7], 7);
    }
    // The replies must arrive in the order the requests were sent.
    EXPECT_EQ(replies, (std::vector<std::uint16_t>{identifiers[0], identifiers[1]}));
}

TEST(IcmpSocket, ThePolicyRefusesAnEchoOutsideLoopback) {
    Socket socket = Socket::Open(Kind::Icmp, Blocking::No, nullptr);
    if (!socket.IsOpen())
        GTEST_SKIP() << "the host grants no ICMP socket here";
    std::vector<std::uint8_t> request = EchoRequest(1, 1);
    Policy policy;
    EXPECT_EQ(socket.SendTo(policy, request.data(), request.size(), {MakeAddress(8, 8, 8, 8), 0}),
              -EACCES);
    EXPECT_FALSE(socket.LastRefusal().empty());
}

} // namespace
} // namespace vsp::net
