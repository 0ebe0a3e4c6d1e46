/*
 * Builds outgoing command frames and splits incoming streams into data bytes and command texts.
 * InbandDecoder and PrefixFrameDecoder handle only the opening of a frame. They pass every byte
 * inside it to a CommandCollector, which decides where the command ends. Both keep state between
 * Feed calls, so a frame may arrive split across reads. When the collector reports EndedBefore,
 * the decoder feeds the same byte again in its outside-frame state.
 */
#include "tools/dsemu/framing.h"

#include "tools/dsemu/request.h"

namespace dsemu {

Bytes EscapeData(std::span<const std::uint8_t> data) {
    Bytes escaped;
    escaped.reserve(data.size());
    for (std::uint8_t byte : data) {
        escaped.push_back(byte);
        // Only 0xFF is doubled; e.g. 41 FF 42 becomes 41 FF FF 42, which InbandDecoder reads back
        // as 41 FF 42.
        if (byte == kEscape)
            escaped.push_back(kEscape);
    }
    return escaped;
}

Bytes InbandFrame(std::string_view text) {
    // Produces FF 02 <text> 0D; e.g. "V" gives FF 02 56 0D. The text itself is copied unescaped.
    Bytes frame{kEscape, kStartOfText};
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(kCarriageReturn);
    return frame;
}

Bytes PrefixFrame(std::string_view text) {
    Bytes frame{kStartOfText};
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(kCarriageReturn);
    return frame;
}

void CommandCollector::Begin() {
    m_command.clear();
    m_discarding = false;
    m_blockCompleteAwaitingCr = false;
}

CommandCollector::Progress CommandCollector::Feed(std::uint8_t byte, std::vector<Bytes>& commands) {
    // After an overlong command, bytes up to the CR are dropped; that CR ends it with nothing
    // appended.
    if (m_discarding) {
        if (byte != kCarriageReturn)
            return Progress::Inside;
        m_discarding = false;
        return Progress::Ended;
    }
    // A complete firmware block takes exactly one more byte. A CR closes it; any other byte comes
    // back as EndedBefore for the caller to handle outside the frame.
    if (m_blockCompleteAwaitingCr) {
        m_blockCompleteAwaitingCr = false;
        commands.push_back(std::move(m_command));
        m_command.clear();
        return byte == kCarriageReturn ? Progress::Ended : Progress::EndedBefore;
    }
    // A command starting with 'D' is binary, so a 0D inside it is data, not its end.
    bool binaryBlock = !m_command.empty() && m_command[0] == 'D';
    if (!binaryBlock && byte == kCarriageReturn) {
        commands.push_back(std::move(m_command));
        m_command.clear();
        return Progress::Ended;
    }
    m_command.push_back(byte);
    // The second test catches the 'D' just pushed, since binaryBlock was computed before it. A
    // binary block is never discarded for length.
    if (binaryBlock || (m_command.size() == 1 && byte == 'D')) {
        if (m_command.size() == kFirmwareRequestSize)
            m_blockCompleteAwaitingCr = true;
        return Progress::Inside;
    }
    // Text commands longer than kMaxRequestSize are dropped, and the rest is skipped up to the CR.
    if (m_command.size() > kMaxRequestSize) {
        m_command.clear();
        m_discarding = true;
    }
    return Progress::Inside;
}

DecodedStream InbandDecoder::Feed(std::span<const std::uint8_t> bytes) {
    DecodedStream decoded;
    for (std::uint8_t byte : bytes)
        FeedByte(byte, decoded);
    return decoded;
}

void InbandDecoder::FeedByte(std::uint8_t byte, DecodedStream& decoded) {
    switch (m_state) {
    case State::Data:
        if (byte == kEscape)
            m_state = State::AfterEscape;
        else
            decoded.data.push_back(byte);
        return;
    case State::AfterEscape:
        if (byte == kStartOfText) {
            m_collector.Begin();
            m_state = State::Command;
        } else {
            // FF FF is an escaped FF; FF before anything else is dropped.
            decoded.data.push_back(byte);
            m_state = State::Data;
        }
        return;
    case State::Command: {
        CommandCollector::Progress progress = m_collector.Feed(byte, decoded.commands);
        if (progress != CommandCollector::Progress::Inside)
            m_state = State::Data;
        // The byte after a complete block is fed again, now in Data state, so an FF there can
        // still start an escape.
        if (progress == CommandCollector::Progress::EndedBefore)
            FeedByte(byte, decoded);
        return;
    }
    }
}

void InbandDecoder::Reset() {
    m_state = State::Data;
    // Also clears any half-collected command, so later bytes never join it.
    m_collector.Begin();
}

DecodedStream PrefixFrameDecoder::Feed(std::span<const std::uint8_t> bytes) {
    DecodedStream decoded;
    for (std::uint8_t byte : bytes)
        FeedByte(byte, decoded);
    return decoded;
}

void PrefixFrameDecoder::FeedByte(std::uint8_t byte, DecodedStream& decoded) {
    if (!m_inFrame) {
        if (byte == kStartOfText) {
            m_collector.Begin();
            m_inFrame = true;
        } else {
            // Outside a frame every byte other than 02 is data with no escaping, so a data 02
            // always opens a frame.
            decoded.data.push_back(byte);
        }
        return;
    }
    CommandCollector::Progress progress = m_collector.Feed(byte, decoded.commands);
    if (progress != CommandCollector::Progress::Inside)
        m_inFrame = false;
    if (progress == CommandCollector::Progress::EndedBefore)
        FeedByte(byte, decoded);
}

void PrefixFrameDecoder::Reset() {
    m_inFrame = false;
    m_collector.Begin();
}

} // namespace dsemu
