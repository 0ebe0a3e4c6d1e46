// The packetiser: send immediately, maximum length, maximum delay, start and end characters
// with post-character counts.

#include "driver/core/pipeline/packetizer.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace portcore_test;

namespace {

struct PacketCase {
    const char* what;
    std::uint32_t sendImmediately;
    std::uint32_t maxLength;
    std::uint32_t useStartStop;
    std::uint32_t startOnAny;
    Bytes startChars;
    Bytes endChars; // 5-byte entries
    std::vector<std::string> writes;
    std::vector<std::string> packets;
    std::string held; // still in the packet buffer after the writes
};

// Short, stable test names (a test's parameter is printed into its name).
void PrintTo(const PacketCase& c, std::ostream* out) {
    *out << c.what;
}

Bytes End(char character, std::uint8_t postCount) {
    return {static_cast<std::uint8_t>(character), postCount, 0, 0, 0};
}
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Packets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(Packets, AreCutAsConfigured) {
    const PacketCase& c = GetParam();
    TestPort port;
    port.Key().SetDword("SendImmediatly", c.sendImmediately);
    port.Key().SetDword("MaxLength", c.maxLength);
    port.Key().SetDword("UseStartStopChars", c.useStartStop);
    port.Key().SetDword("StartOnAny", c.startOnAny);
    port.Key().SetBinary("StartChars", c.startChars);
    port.Key().SetBinary("EndChars", c.endChars);
    ASSERT_TRUE(port.Load());

    RecordingStage sent;
    CFilterChain chain;
    chain.PushFront(&sent);
    CPacketizer* packetizer = CoreNew<CPacketizer>(port, port.Settings().Packet());
    ASSERT_NE(packetizer, nullptr);
    chain.PushFront(packetizer);
    ASSERT_TRUE(packetizer->Initialize());
    for (const std::string& write : c.writes)
        EXPECT_EQ(chain.First()->Write(ToBytes(write)), write.size());

    std::vector<Bytes> expected;
    for (const std::string& packet : c.packets)
        expected.push_back(ToBytes(packet));
    EXPECT_EQ(sent.Blocks(), expected);
    chain.First()->Flush();
    std::vector<Bytes> afterFlush = sent.Blocks();
    if (c.held.empty())
        EXPECT_EQ(afterFlush.size(), expected.size());
    else
        EXPECT_EQ(afterFlush.back(), ToBytes(c.held));
}

// clang-format off
const PacketCase kPacketCases[] = {
    // what                                   immediate length framing any start  end characters
    {"immediate max length 4",                    1, 4,   0, 1, {},    {},
     {"0123456789"}, {"0123", "4567", "89"}, ""},
    {"immediate ignores framing",                 1, 255, 1, 0, {'S'}, End('E', 0),
     {"xxSE", "yy"}, {"xxSE", "yy"}, ""},
    {"start and end with post characters",        0, 255, 1, 0, {'S'}, End('E', 2),
     {"xxSabE12yy", "zzSq"}, {"SabE12"}, "Sq"},
    {"post characters split across writes",       0, 255, 1, 0, {'S'}, End('E', 2),
     {"SabE1", "2tail"}, {"SabE12"}, ""},
    {"no start characters drops everything",      0, 255, 1, 0, {},    End('E', 0),
     {"abEcd", "E"}, {}, ""},
    {"first of two entries for one character",    0, 255, 1, 0, {'S'}, Concat(End('E', 0), End('E', 3)),
     {"SaEbc"}, {"SaE"}, ""},
    {"any byte starts a packet",                  0, 255, 1, 1, {},    End('\r', 0),
     {"ab\rcd\r"}, {"ab\r", "cd\r"}, ""},
    {"length cuts a framed packet which goes on", 0, 3,   1, 0, {'S'}, End('E', 0),
     {"xSabcdEy"}, {"Sab", "cdE"}, ""},
    {"without framing or delay only length cuts", 0, 5,   0, 1, {},    {},
     {"ab", "cd", "efg"}, {"abcde"}, "fg"},
    {"held bytes then whole packets from a write", 0, 5,   0, 1, {},    {},
     {"ab", "cdefghijklmnopq"}, {"abcde", "fghij", "klmno"}, "pq"},
    {"max length 0 is read as 255",               1, 0,   0, 1, {},    {},
     {std::string(300, 'x')}, {std::string(255, 'x'), std::string(45, 'x')}, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PacketCases, Packets, ::testing::ValuesIn(kPacketCases), CaseName());

// A port whose packets leave by the delay only.
void SetDelay(TestPort& port, std::uint32_t useMaxDelay, std::uint32_t maxDelay) {
    port.Key().SetDword("SendImmediatly", 0);
    port.Key().SetDword("UseMaxDelay", useMaxDelay);
    port.Key().SetDword("MaxDelay", maxDelay);
    port.Key().SetDword("OnFly", 0);
    ASSERT_TRUE(port.Load());
}

// Bytes written within the delay leave as one packet when the delay passes without a write;
// the flush runs as a work item in the worker.
TEST(PacketizerDelay, FlushesFromTheWorkerAfterTheLastWrite) {
    TestPort port;
    SetDelay(port, 1, 50);
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));

    connection.Write(ToBytes("ab"));
    // Taken before the last write, so that the delay it starts lies wholly after this instant.
    auto beforeLastWrite = std::chrono::steady_clock::now();
    connection.Write(ToBytes("cd"));
    EXPECT_TRUE(parts.Transport().SentBlocks().empty());
    ASSERT_TRUE(port.WaitForWakeup(5000));
    EXPECT_GE(std::chrono::steady_clock::now() - beforeLastWrite, std::chrono::milliseconds(50));
    EXPECT_TRUE(parts.Transport().SentBlocks().empty()) << "packets leave only from the worker";
    port.WorkList().RunWorkItems(&connection);
    EXPECT_EQ(parts.Transport().SentBlocks(), (std::vector<Bytes>{ToBytes("abcd")}));
    port.WorkList().RunWorkItems(&connection);
}

// A delay flush that arrives after the pipeline was rebuilt finds the new packetiser, never the
// deleted one.
TEST(PacketizerDelay, AFlushOutlivingItsPipelineIsHarmless) {
    TestPort port;
    SetDelay(port, 1, 10);
    RecordingParts parts;
    {
        CConnection connection;
        ASSERT_TRUE(BuildConnection(port, connection, parts));
        connection.Write(ToBytes("ab"));
        ASSERT_TRUE(port.WaitForWakeup(5000));
    }
    CConnection rebuilt;
    ASSERT_TRUE(BuildConnection(port, rebuilt, parts));
    port.WorkList().RunWorkItems(&rebuilt);
    EXPECT_TRUE(parts.Transport().SentBlocks().empty());
}

TEST(PacketizerDelay, UseMaxDelayOffLeavesBytesUntilTheLengthIsReached) {
    TestPort port;
    SetDelay(port, 0, 10);
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    connection.Write(ToBytes("ab"));
    EXPECT_FALSE(port.WaitForWakeup(100));
}

} // namespace
