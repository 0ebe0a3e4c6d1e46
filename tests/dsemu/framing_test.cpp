// Stream framings on the device's side (in-band, 02..0D) and the XMODEM receiver.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/xmodem.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

TEST(DsemuInbandFraming, EscapesDataAndFramesReplies) {
    // A single 0xFF in the data is doubled to FF FF, so the decoder can tell it from the FF that
    // opens a command.
    EXPECT_EQ(EscapeData(Bytes{0x41, 0xFF, 0x42}), (Bytes{0x41, 0xFF, 0xFF, 0x42}));
    // A command reply in the in-band framing is FF 02, the text, then CR (0D); the prefix framing
    // below is the same without the leading FF.
    EXPECT_EQ(InbandFrame("A3"), (Bytes{0xFF, 0x02, 'A', '3', 0x0D}));
    EXPECT_EQ(PrefixFrame("A3"), (Bytes{0x02, 'A', '3', 0x0D}));
}

TEST(DsemuInbandFraming, SplitsDataFromCommandsWhereverTheBlocksAreCut) {
    struct Case {
        const char* name;
        Bytes stream;
        Bytes data;
        std::vector<std::string> commands;
    };
    // Each case gives a raw stream, the data bytes expected out of it and the command texts
    // expected, in order.
    const Case cases[] = {
        {"data and a command",
         {0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x02, 'P', 'B', 'R', '3', 0x0D, 0x43},
         {0x41, 0xFF, 0x42, 0x43},
         {"PBR3"}},
        {"FF before another byte passes that byte", {0xFF, 0x41, 0x42}, {0x41, 0x42}, {}},
        {"two commands back to back",
         {0xFF, 0x02, 'X', 0x0D, 0xFF, 0x02, 'V', '|', '1', 0x0D},
         {},
         {"X", "V|1"}},
        {"an empty command", {0xFF, 0x02, 0x0D, 0x41}, {0x41}, {""}},
        {"FF inside a command is not undoubled",
         {0xFF, 0x02, 'L', 0xFF, 0x0D},
         {},
         {std::string("L\xFF")}},
    };
    // Each case runs twice: once fed whole and once fed a byte at a time, so a command or an FF
    // pair split across two Feed calls must decode the same as one left whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and fed one byte at a time: the result is the same.
        for (bool byteWise : {false, true}) {
            // A new decoder for each pass, so state left half-way through one pass cannot leak
            // into the other.
            InbandDecoder decoder;
            DecodedStream total;
            if (byteWise) {
                for (std::uint8_t byte : c.stream) {
                    DecodedStream part = decoder.Feed(Bytes{byte});
                    total.data.insert(total.data.end(), part.data.begin(), part.data.end());
                    total.commands.insert(total.commands.end(), part.commands.begin(),
                                          part.commands.end());
                }
            } else {
                total = decoder.Feed(c.stream);
            }
            EXPECT_EQ(total.data, c.data);
            std::vector<std::string> commands;
            for (const Bytes& command : total.commands)
                commands.push_back(ToText(command));
            EXPECT_EQ(commands, c.commands);
        }
    }
}

TEST(DsemuInbandFraming, TakesAFirmwareBlockByItsLengthAndDropsOverlongCommands) {
    // The block's data hold CR and FF bytes; the frame ends after 131 bytes.
    Bytes block = FirmwareBlockRequest(7, 0x0D);
    InbandDecoder decoder;
    // The CR after the block's 131 bytes is taken as the frame's end and not passed as data; only
    // the 0x41 after it is.
    DecodedStream decoded = decoder.Feed(Join({{0xFF, 0x02}, block, {0x0D, 0x41}}));
    ASSERT_EQ(decoded.commands.size(), 1u);
    EXPECT_EQ(decoded.commands[0], block);
    EXPECT_EQ(decoded.data, Bytes{0x41});

    // Without its CR the block still ends, and the next byte is data again.
    decoded = decoder.Feed(Join({{0xFF, 0x02}, FirmwareBlockRequest(1, 0xFF), {0x42}}));
    EXPECT_EQ(decoded.commands.size(), 1u);
    EXPECT_EQ(decoded.data, Bytes{0x42});

    Bytes overlong{0xFF, 0x02};
    overlong.insert(overlong.end(), 400, 'S');
    overlong.insert(overlong.end(), {0x0D, 0x43});
    // 400 bytes run past the length the decoder allows a command; the frame is dropped whole, and
    // decoding resumes after its CR with 0x43 as data.
    decoded = decoder.Feed(overlong);
    EXPECT_TRUE(decoded.commands.empty());
    EXPECT_EQ(decoded.data, Bytes{0x43});
}

TEST(DsemuPrefixFraming, FindsFramesAndLeavesTheRest) {
    PrefixFrameDecoder decoder;
    // The 'n' before 0x02 is data; "0x02 G" has no CR yet, so it is held and completed by the next
    // Feed, giving "GPW".
    DecodedStream decoded = decoder.Feed(Bytes{'n', 0x02, 'V', 0x0D, 0x02, 'G'});
    EXPECT_EQ(decoded.data, Bytes{'n'});
    ASSERT_EQ(decoded.commands.size(), 1u);
    EXPECT_EQ(ToText(decoded.commands[0]), "V");
    decoded = decoder.Feed(Bytes{'P', 'W', 0x0D});
    ASSERT_EQ(decoded.commands.size(), 1u);
    EXPECT_EQ(ToText(decoded.commands[0]), "GPW");
}

TEST(DsemuXmodemReceiver, AnswersEachFrameAsTheLoaderDoes) {
    struct Step {
        const char* name;
        Bytes input;
        Bytes reply;
        XmodemReceiver::Outcome outcome;
    };
    const Step steps[] = {
        {"noise between frames is ignored", {'x', 'y'}, {}, XmodemReceiver::Outcome::Receiving},
        {"block 1", XmodemFrame(1, 0x11), {kAck}, XmodemReceiver::Outcome::Receiving},
        {"bad checksum", XmodemFrame(2, 0x22, true), {kNak}, XmodemReceiver::Outcome::Receiving},
        {"block 2", XmodemFrame(2, 0x22), {kAck}, XmodemReceiver::Outcome::Receiving},
        {"block 2 again", XmodemFrame(2, 0x22), {kAck}, XmodemReceiver::Outcome::Receiving},
        {"end", {kEot}, {kAck}, XmodemReceiver::Outcome::Completed},
    };
    // The capacity of 1 << 20 bytes is far above the two blocks sent, so only the frame answers
    // are under test here.
    XmodemReceiver receiver(1 << 20);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Step by step: a bad checksum gets NAK and nothing is kept; block 2 sent again is ACKed
        // again but not stored twice, so the image below is one 128-byte block of each fill, 256
        // bytes.
        XmodemReceiver::Result result = receiver.Feed(step.input);
        EXPECT_EQ(result.reply, step.reply);
        EXPECT_EQ(result.outcome, step.outcome);
    }
    Bytes image(128, 0x11);
    image.insert(image.end(), 128, 0x22);
    EXPECT_EQ(receiver.TakeImage(), image);
}

TEST(DsemuXmodemReceiver, CancelsOnAWrongBlockAndOnOverflow) {
    XmodemReceiver receiver(128);
    // Block 3 arrives when block 1 is expected, and the receiver answers with two CAN bytes.
    XmodemReceiver::Result result = receiver.Feed(XmodemFrame(3, 0));
    EXPECT_EQ(result.reply, (Bytes{kCan, kCan}));
    EXPECT_EQ(result.outcome, XmodemReceiver::Outcome::Cancelled);

    receiver.Reset();
    // The capacity of 128 holds block 1 exactly, so block 2 would overflow it and cancels the
    // transfer.
    EXPECT_EQ(receiver.Feed(XmodemFrame(1, 0)).reply, Bytes{kAck});
    result = receiver.Feed(XmodemFrame(2, 0));
    EXPECT_EQ(result.outcome, XmodemReceiver::Outcome::Cancelled);

    receiver.Reset();
    // A CAN from the sender also ends the transfer.
    EXPECT_EQ(receiver.Feed(Bytes{kCan}).outcome, XmodemReceiver::Outcome::Cancelled);
    receiver.Reset();
    // SOH, the block number 1 and its complement open a frame without completing it; AbandonFrame
    // then drops the partial frame and asks for a resend with NAK.
    receiver.Feed(Bytes{kSoh, 1, 254});
    EXPECT_TRUE(receiver.InFrame());
    EXPECT_EQ(receiver.AbandonFrame().reply, Bytes{kNak});
    EXPECT_FALSE(receiver.InFrame());
}

} // namespace
} // namespace dsemu::test
