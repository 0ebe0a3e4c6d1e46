/*
 * Keeps frame and byte totals for each channel and direction and, when the bound allows, a deque
 * of the newest frames, all under one mutex. The loop thread can append while other threads read
 * copies. Append and Count both feed the totals, but only Append may keep the frame, evicting from
 * the front until its cost fits. FormatFrameLine turns a frame into one text line after masking
 * secrets, and FrameFileWriter writes those lines one by one.
 */
#include "tools/dsemu/frame_log.h"

#include <algorithm>
#include <cstdio>

namespace dsemu {

const char* ChannelName(Channel channel) {
    switch (channel) {
    case Channel::Command:
        return "command";
    case Channel::DataUdp:
        return "data-udp";
    case Channel::DataTcp:
        return "data-tcp";
    case Channel::Telnet:
        return "telnet";
    case Channel::Serial:
        return "serial";
    }
    // Reached only for a value outside the five named enumerators, so any channel value still
    // prints something.
    return "?";
}

std::size_t FrameLog::CostOf(const Frame& frame) {
    // The fixed sizeof(Frame) share makes even an empty frame cost more than zero, so a bound of 0
    // can never hold one; the peer and byte lengths add their contents.
    return sizeof(Frame) + frame.peer.size() + frame.bytes.size();
}

void FrameLog::Append(Frame frame) {
    std::lock_guard lock(m_mutex);
    // Totals are counted before the keep decision, so frames refused here or evicted later still
    // show in Count and Bytes.
    AddToTotals(frame.channel, frame.direction, frame.bytes.size());
    std::size_t cost = CostOf(frame);
    if (cost > m_keptBytes)
        return; // kept frames are not wanted, or this one alone is larger than the bound
    // Oldest frames leave first until the new one fits; e.g. with a bound of 1000, 900 kept and a
    // cost of 300, frames are dropped until at most 700 remain.
    while (!m_frames.empty() && m_frameBytes + cost > m_keptBytes) {
        m_frameBytes -= CostOf(m_frames.front());
        m_frames.pop_front();
    }
    m_frameBytes += cost;
    m_frames.push_back(std::move(frame));
}

void FrameLog::Count(Channel channel, Direction direction, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    AddToTotals(channel, direction, bytes);
}

void FrameLog::AddToTotals(Channel channel, Direction direction, std::size_t bytes) {
    Totals& totals =
        m_totals[static_cast<std::size_t>(channel)][static_cast<std::size_t>(direction)];
    ++totals.frames;
    totals.bytes += bytes;
}

std::vector<Frame> FrameLog::Frames() const {
    std::lock_guard lock(m_mutex);
    return std::vector<Frame>(m_frames.begin(), m_frames.end());
}

std::vector<Frame> FrameLog::Frames(Channel channel, Direction direction) const {
    std::lock_guard lock(m_mutex);
    std::vector<Frame> frames;
    for (const Frame& frame : m_frames) {
        if (frame.channel == channel && frame.direction == direction)
            frames.push_back(frame);
    }
    return frames;
}

// Takes no lock itself; Count and Bytes call it while holding m_mutex. The table is indexed by the
// enums' underlying values.
const FrameLog::Totals& FrameLog::TotalsOf(Channel channel, Direction direction) const {
    return m_totals[static_cast<std::size_t>(channel)][static_cast<std::size_t>(direction)];
}

std::uint64_t FrameLog::Count(Channel channel, Direction direction) const {
    std::lock_guard lock(m_mutex);
    return TotalsOf(channel, direction).frames;
}

std::uint64_t FrameLog::Bytes(Channel channel, Direction direction) const {
    std::lock_guard lock(m_mutex);
    return TotalsOf(channel, direction).bytes;
}

void FrameLog::Clear() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_frameBytes = 0;
    // Totals are reset as well, not only the kept frames.
    m_totals = {};
}

std::vector<std::uint8_t> MaskSecrets(const std::vector<std::uint8_t>& bytes,
                                      const std::vector<std::string>& secrets) {
    std::vector<std::uint8_t> masked = bytes;
    for (const std::string& secret : secrets) {
        // An empty secret is skipped because it would match at every position without advancing.
        // One longer than the bytes cannot occur in them.
        if (secret.empty() || secret.size() > masked.size())
            continue;
        auto position = masked.begin();
        for (;;) {
            position = std::search(position, masked.end(), secret.begin(), secret.end());
            if (position == masked.end())
                break;
            std::fill_n(position, secret.size(), static_cast<std::uint8_t>('*'));
            // The search resumes after the masked run, so overlapping matches such as "aa" in
            // "aaa" mask only the first two bytes.
            position += static_cast<std::ptrdiff_t>(secret.size());
        }
    }
    return masked;
}

std::string FormatFrameLine(const Frame& frame, std::chrono::steady_clock::time_point start,
                            const std::vector<std::string>& secrets) {
    // Time is relative to `start` with microsecond resolution; e.g. 1.5 s after start prints
    // 1.500000.
    double seconds = std::chrono::duration<double>(frame.time - start).count();
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%.6f", seconds);
    std::string line = prefix;
    line += frame.direction == Direction::Received ? " rx " : " tx ";
    line += ChannelName(frame.channel);
    line += ' ';
    line += frame.peer.empty() ? "-" : frame.peer;
    static constexpr char kHex[] = "0123456789abcdef";
    // Masking comes before hex encoding, so a secret shows as 2a bytes of its own length.
    for (std::uint8_t byte : MaskSecrets(frame.bytes, secrets)) {
        line += ' ';
        line += kHex[byte >> 4];
        line += kHex[byte & 0x0F];
    }
    return line;
}

bool FrameFileWriter::Open(const std::string& path, std::string& error) {
    // Any earlier file is closed and the stream's error flags cleared, so a writer whose last open
    // failed can open again.
    m_file.close();
    m_file.clear();
    m_file.open(path, std::ios::out | std::ios::trunc);
    if (!m_file.is_open()) {
        error = "cannot write the log file " + path;
        return false;
    }
    return true;
}

void FrameFileWriter::Write(const Frame& frame, std::chrono::steady_clock::time_point start,
                            const std::vector<std::string>& secrets) {
    if (!m_file.is_open())
        return;
    m_file << FormatFrameLine(frame, start, secrets) << '\n';
    // Flushed after each line so the file holds every written frame without waiting for Close.
    m_file.flush();
}

} // namespace dsemu
