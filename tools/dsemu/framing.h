#pragma once
// Framing of commands inside byte streams, the device server's side:
// - in-band (data connection with in-band commands on): data bytes 0xFF are doubled, a command
//   is FF 02 <text> 0D and its reply FF 02 <reply> 0D;
// - Telnet port and serial programming mode: a command is 02 <text> 0D and so is its reply.
// A firmware block ("D", two index bytes, 128 data bytes) is binary, so inside a frame it is
// taken by its length rather than cut at the first 0D.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dsemu {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kEscape = 0xFF;
constexpr std::uint8_t kStartOfText = 0x02;
constexpr std::uint8_t kCarriageReturn = 0x0D;

Bytes EscapeData(std::span<const std::uint8_t> data);
Bytes InbandFrame(std::string_view text);
Bytes PrefixFrame(std::string_view text);

// Collects one command's bytes after its start mark, up to the closing CR. A command longer
// than the limit is discarded up to its CR.
class CommandCollector {
public:
    // Inside: the command goes on. Ended: it is over (appended to `commands` unless it was
    // discarded). EndedBefore: a block ended without its CR just before this byte, which
    // belongs to what follows.
    enum class Progress { Inside, Ended, EndedBefore };
    void Begin();
    Progress Feed(std::uint8_t byte, std::vector<Bytes>& commands);

private:
    Bytes m_command;
    bool m_discarding = false;
    bool m_blockCompleteAwaitingCr = false;
};

struct DecodedStream {
    Bytes data;                  // bytes that are not commands, unescaped
    std::vector<Bytes> commands; // command texts without framing, in order of arrival
};

// Splits an in-band data stream; keeps its state across calls, since blocks cut anywhere.
// FF FF is one data byte FF; FF 02 starts a command; FF and any other byte passes that byte.
class InbandDecoder {
public:
    DecodedStream Feed(std::span<const std::uint8_t> bytes);
    void Reset();

private:
    void FeedByte(std::uint8_t byte, DecodedStream& decoded);
    enum class State { Data, AfterEscape, Command };
    State m_state = State::Data;
    CommandCollector m_collector;
};

// Splits a 02 <text> 0D stream; bytes outside frames are returned as data.
class PrefixFrameDecoder {
public:
    DecodedStream Feed(std::span<const std::uint8_t> bytes);
    void Reset();

private:
    void FeedByte(std::uint8_t byte, DecodedStream& decoded);
    bool m_inFrame = false;
    CommandCollector m_collector;
};

} // namespace dsemu
