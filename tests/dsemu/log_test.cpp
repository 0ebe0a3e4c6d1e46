// The frame log: byte-exact in memory with time, direction, channel and peer; written as hex
// lines with passwords masked.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/frame_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace dsemu::test {
namespace {

TEST(DsemuFrameLog, RecordsEveryFrameByteExactInOrder) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    Bytes request{'P', 'B', 'R', '3', '|', '1', 'f'};
    // The 7-byte request "PBR3|1f" gets the 5-byte reply "A3|1f", hence the 5 bytes sent counted
    // below.
    ASSERT_TRUE(peer.Ask(CommandEndpoint(*emulator), ToText(request)).has_value());
    peer.Send(DataEndpoint(*emulator), Bytes{0x00, 0xFF});
    // The data port sends no answer, so the test waits on the byte count to know the two data
    // bytes have been logged.
    ASSERT_TRUE(emulator->WaitForBytes(Channel::DataUdp, Direction::Received, 2, kWait));

    std::vector<Frame> frames = emulator->Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].direction, Direction::Received);
    EXPECT_EQ(frames[0].channel, Channel::Command);
    EXPECT_EQ(frames[0].bytes, request);
    EXPECT_EQ(frames[0].peer, FormatEndpoint(peer.Local()));
    EXPECT_EQ(frames[1].direction, Direction::Sent);
    EXPECT_EQ(ToText(frames[1].bytes), "A3|1f");
    EXPECT_EQ(frames[2].channel, Channel::DataUdp);
    EXPECT_EQ(frames[2].bytes, (Bytes{0x00, 0xFF}));
    EXPECT_LE(frames[0].time, frames[1].time);
    EXPECT_LE(frames[1].time, frames[2].time);
    EXPECT_EQ(emulator->ByteCount(Channel::Command, Direction::Sent), 5u);

    // ClearLog empties the counts as well as the kept frames.
    emulator->ClearLog();
    EXPECT_TRUE(emulator->Frames().empty());
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 0u);
}

// Without kept frames the counts still count, the waits still wake, and the data still go
// through (echoed byte-exact); only Frames() stays empty.
TEST(DsemuFrameLog, WithoutKeptFramesOnlyTheCountsAreKept) {
    Config config = TestConfig();
    config.keepFrames = false;
    auto emulator = StartEchoingEmulator(config);
    UdpPeer peer;
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PBR3|1f"), "A3|1f");
    Bytes data{0x00, 0x41, 0xFF};
    // Two sends of 3 bytes each give two frames and 6 bytes each way; each echo is checked byte
    // for byte, including 0x00 and 0xFF.
    for (int i = 0; i < 2; ++i) {
        peer.Send(DataEndpoint(*emulator), data);
        std::optional<Datagram> echo = peer.Receive();
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->bytes, data);
    }
    // The echo can reach the peer before its send is counted, so the test waits for all 6 sent
    // bytes before reading the counts.
    ASSERT_TRUE(emulator->WaitForBytes(Channel::DataUdp, Direction::Sent, 6, kWait));
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 1u);
    EXPECT_EQ(emulator->ByteCount(Channel::Command, Direction::Sent), 5u);
    EXPECT_EQ(emulator->FrameCount(Channel::DataUdp, Direction::Received), 2u);
    EXPECT_EQ(emulator->ByteCount(Channel::DataUdp, Direction::Received), 6u);
    EXPECT_EQ(emulator->FrameCount(Channel::DataUdp, Direction::Sent), 2u);
    EXPECT_TRUE(emulator->Frames().empty());
}

TEST(DsemuFrameLog, WritesHexLinesWithPasswordsMasked) {
    // The process id in the file name keeps test processes that run at the same time apart.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("dsemu-log-" + std::to_string(::getpid()) + ".txt");
    Config config = TestConfig();
    config.password = "pw";
    config.logPath = path.string();
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    // A wrong password gets D and a right one A; GPW then returns the password, so it shows up in
    // a reply as well as in requests.
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "Lzz"), "D");
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "Lpw"), "A");
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "GPW"), "Apw");
    // The file is read only after Stop, so no line is added while it is being read.
    emulator->Stop();

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::filesystem::remove(path);
    // Three requests and their three replies give six lines.
    ASSERT_EQ(lines.size(), 6u);
    std::string peerText = FormatEndpoint(peer.Local());
    // Each line holds a time in seconds with six decimals, rx or tx, the channel, the peer, then
    // the frame's bytes as lowercase hex pairs.
    const std::regex shape(R"(\d+\.\d{6} (rx|tx) command \S+( [0-9a-f]{2})+)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    // "L", then the masked password: both the wrong one and the right one are secrets.
    EXPECT_NE(lines[0].find(" rx command " + peerText + " 4c 2a 2a"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find(" 4c 2a 2a"), std::string::npos) << lines[2];
    EXPECT_NE(lines[5].find(" tx command " + peerText + " 41 2a 2a"), std::string::npos)
        << lines[5];
    // No line may hold "70 77", the hex of the password's two bytes.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("70 77"), std::string::npos) << line;
}

TEST(DsemuFrameLog, MasksEveryOccurrenceOfEverySecret) {
    // Each occurrence of each secret is replaced by as many '*' as it has bytes; a secret longer
    // than the text leaves it unchanged.
    EXPECT_EQ(MaskSecrets(ToBytes("Lab|ab/cd"), {"ab", "cd", ""}), ToBytes("L**|**/**"));
    EXPECT_EQ(MaskSecrets(ToBytes("x"), {"longer"}), ToBytes("x"));
}

// Frames kept are bounded in bytes, the newest kept; the counts go on past the bound, and a
// log asked to keep nothing keeps no frame at all.
TEST(DsemuFrameLog, KeepsTheNewestFramesWithinItsBoundInBytes) {
    auto frame = [](std::uint8_t fill, std::size_t size) {
        return Frame{std::chrono::steady_clock::now(), Direction::Received, Channel::DataUdp,
                     "127.0.0.1:1", Bytes(size, fill)};
    };
    constexpr std::size_t kBound = 3 * (sizeof(Frame) + 11 + 1000);
    FrameLog log(kBound);
    for (std::uint8_t i = 0; i < 10; ++i)
        log.Append(frame(i, 1000));
    std::vector<Frame> kept = log.Frames();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().bytes.front(), 7);
    EXPECT_EQ(kept.back().bytes.front(), 9);
    log.Append(frame(10, 64 * 1024)); // larger than the whole bound: counted, not kept
    EXPECT_EQ(log.Frames().size(), 3u);
    EXPECT_EQ(log.Count(Channel::DataUdp, Direction::Received), 11u);
    // The counts go on past the bound: 11 frames, 10 × 1000 + 65536 = 75536 bytes.
    EXPECT_EQ(log.Bytes(Channel::DataUdp, Direction::Received), 10 * 1000u + 64 * 1024u);

    // A bound of 0 keeps no frame, but still counts the one appended.
    FrameLog none(0);
    none.Append(frame(1, 10));
    EXPECT_TRUE(none.Frames().empty());
    EXPECT_EQ(none.Count(Channel::DataUdp, Direction::Received), 1u);
}

TEST(DsemuFrameLog, WaitsEndWithTheirTimeOut) {
    auto emulator = StartEmulator(TestConfig());
    // Nothing is sent, so both waits run to their 50 ms and return false rather than blocking.
    EXPECT_FALSE(emulator->WaitForFrames(Channel::Command, Direction::Received, 1, 50ms));
    EXPECT_FALSE(emulator->WaitUntil([] { return false; }, 50ms));
}

} // namespace
} // namespace dsemu::test
