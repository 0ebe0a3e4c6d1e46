// Garbled, oversized and empty input on every channel: answered as a device server would or
// ignored, and the emulator goes on answering.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace dsemu::test {
namespace {

// A fixed pseudo-random byte source, so a failure repeats.
class Noise {
public:
    // The seed is the whole state, so two Noise objects built with the same seed give the same
    // bytes in the same order.
    explicit Noise(std::uint32_t seed) : m_state(seed) {}
    // Each call draws once for the length and once per byte, so a change in how many bytes an
    // earlier call produced shifts every later value.
    Bytes Next(std::size_t maxLength) {
        // The length runs from 0 to maxLength inclusive, so empty results occur: with maxLength
        // 200 the remainder is taken modulo 201.
        Bytes bytes(NextNumber() % (maxLength + 1));
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(NextNumber() >> 16);
        return bytes;
    }

private:
    std::uint32_t NextNumber() {
        // Unsigned overflow wraps modulo 2^32, which is the modulus this step relies on.
        m_state = m_state * 1664525u + 1013904223u;
        return m_state;
    }
    std::uint32_t m_state;
};

// The fixed start of a status reply, followed by the emulator's current data port; only this
// prefix is compared, not the rest of the reply.
std::string StatusHead(const Emulator& emulator) {
    return "A0.1.2.3.4.5/" + std::to_string(emulator.Snapshot().dataPort) + "/N";
}

// Fails the test unless an X request tagged with the sequence "|abc" still gets a status reply.
void ExpectStillAnswering(Emulator& emulator, UdpPeer& peer) {
    // Replies to earlier noise may still be on their way; the status reply is the last.
    peer.Send(CommandEndpoint(emulator), "X|abc");
    std::optional<std::string> last;
    // The first wait is the full kWait, and each later one is 300 ms, so once stray replies stop
    // coming the loop ends with the last one it read.
    while (std::optional<Datagram> reply = peer.Receive(last ? 300ms : kWait)) {
        last = ToText(reply->bytes);
        // A reply counts only when it has something before the "|abc" suffix, and the loop stops
        // there.
        if (last->size() > 4 && last->substr(last->size() - 4) == "|abc")
            break;
    }
    // No reply at all within kWait fails here; a run of stray replies without the tagged one fails
    // on the prefix check below.
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->substr(0, StatusHead(emulator).size()), StatusHead(emulator));
}

TEST(DsemuRobustness, BadRequestsGetTheDeviceAnswerOrNone) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    struct Case {
        const char* name;
        Bytes request;
        std::optional<std::string> reply;
    };
    // One "X" followed by 299 'x' makes 300 bytes, the longest request still answered; tooLong is
    // 301 bytes and expects silence.
    Bytes longestStatus = ToBytes("X");
    longestStatus.resize(300, 'x');
    Bytes tooLong = ToBytes("X");
    tooLong.resize(301, 'x');
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"a zero byte", {0x00}, "F"},
        {"binary", {0xFF, 0xFE, 0x80}, "F"},
        {"a bar alone", ToBytes("|"), "F"},
        {"a sequence alone", ToBytes("|ff"), "F|ff"},
        {"get without a name", ToBytes("G"), "C"},
        {"set with a control character", ToBytes("SBR\x01"), "C"},
        {"set with a huge number", ToBytes("SPN99999999999999"), "C"},
        {"change IP without fields", ToBytes("A////"), std::nullopt},
        {"select without a MAC", ToBytes("W"), std::nullopt},
        {"on-the-fly with binary", {'P', 0xFF, 0x01}, "C"},
        {"on-the-fly with an overflowing value", ToBytes("PBR99999999999"), "C"},
        {"a request of the longest size", longestStatus, std::nullopt},
        {"a request one byte longer", tooLong, std::nullopt},
        {"a datagram of 4000 bytes", Bytes(4000, 'S'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Send(CommandEndpoint(*emulator), c.request);
        // This case's table entry says no reply, but the device answers it with a full status, so
        // only its prefix is checked.
        if (c.request == longestStatus) {
            std::optional<Datagram> reply = peer.Receive();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(ToText(reply->bytes).substr(0, StatusHead(*emulator).size()),
                      StatusHead(*emulator));
        } else if (c.reply) {
            std::optional<Datagram> reply = peer.Receive();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(ToText(reply->bytes), *c.reply);
        } else {
            EXPECT_TRUE(peer.Silent());
        }
    }
    // Every case ran on one emulator, so this also shows that none of them stopped it.
    ExpectStillAnswering(*emulator, peer);
}

TEST(DsemuRobustness, NoiseOnEveryChannelLeavesTheDeviceAnswering) {
    Config config = TestConfig();
    // TCP data, in-band commands, Telnet and serial are all switched on, so that every channel
    // receives noise.
    config.transport = Transport::Tcp;
    config.inband = true;
    // Telnet port 0 leaves the choice to the system, and the chosen port is read back from the
    // snapshot below.
    config.telnetPort = 0;
    config.serial = true;
    config.password = "pw";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    TcpPeer data(DataEndpoint(*emulator));
    TcpPeer telnet(Endpoint{*ParseIpv4(config.ip), *emulator->Snapshot().telnetPort});
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    int serial = ::open(emulator->SerialDevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(serial, 0);

    // A fixed seed makes every run send the same noise, so a failure can be reproduced.
    Noise noise(20240601);
    // Each of the 200 rounds sends up to 200 bytes as one command datagram, up to 300 bytes on
    // each TCP peer and up to 64 bytes on the serial line, any of which may be empty.
    for (int i = 0; i < 200; ++i) {
        peer.Send(CommandEndpoint(*emulator), noise.Next(200));
        data.Send(noise.Next(300));
        telnet.Send(noise.Next(300));
        // The serial line carries its noise to the data peer.
        Bytes line = noise.Next(64);
        // An empty draw is skipped, since a zero-length write would carry nothing.
        if (!line.empty()) {
            // A short write fails the test, because the data peer would then see less than was
            // drawn.
            ASSERT_EQ(::write(serial, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
    }
    // Framed commands and in-band frames that start but never end, then the end of input.
    data.Send(Bytes{0xFF, 0x02, 'D'});
    telnet.Send(Bytes{0x02, 'S', 'B'});
    ::close(serial);

    // Waits for 200 received command frames, one per datagram sent in the loop, so the status
    // check below comes after all the noise.
    EXPECT_TRUE(emulator->WaitForFrames(Channel::Command, Direction::Received, 200, kWait));
    ExpectStillAnswering(*emulator, peer);
    // After the unfinished frames and the closed serial line, the emulator must still be running.
    EXPECT_TRUE(emulator->Running());
}

} // namespace
} // namespace dsemu::test
