#pragma once
// The record of the frames the emulator receives and sends: counts and byte totals of every
// frame always; the frames themselves, byte-exact, only when asked for, and then the newest
// ones up to a bound in bytes. Its written form: one line per frame, "<seconds since start>
// <rx|tx> <channel> <peer> <bytes in hex>", with password texts masked.

#include "tools/dsemu/dsemu.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace dsemu {

class FrameLog {
public:
    // Frames are kept while their bytes (with a share for each frame's own record) stay within
    // `keptBytes`, the oldest dropped first; 0 keeps none, only the counts.
    explicit FrameLog(std::size_t keptBytes) : m_keptBytes(keptBytes) {}

    bool KeepsFrames() const { return m_keptBytes != 0; }
    void Append(Frame frame);
    // Counts a frame without keeping it.
    void Count(Channel channel, Direction direction, std::size_t bytes);
    std::vector<Frame> Frames() const;
    std::vector<Frame> Frames(Channel channel, Direction direction) const;
    std::uint64_t Count(Channel channel, Direction direction) const;
    std::uint64_t Bytes(Channel channel, Direction direction) const;
    void Clear();

private:
    struct Totals {
        std::uint64_t frames = 0;
        std::uint64_t bytes = 0;
    };
    static constexpr std::size_t kChannels = 5;
    const Totals& TotalsOf(Channel channel, Direction direction) const;
    void AddToTotals(Channel channel, Direction direction, std::size_t bytes); // under m_mutex

    static std::size_t CostOf(const Frame& frame);

    const std::size_t m_keptBytes;
    // Appended by the loop thread, read by any thread; all under m_mutex.
    mutable std::mutex m_mutex;
    std::deque<Frame> m_frames;
    std::size_t m_frameBytes = 0; // the cost of m_frames
    std::array<std::array<Totals, 2>, kChannels> m_totals{};
};

// Every occurrence of a secret becomes asterisks of its length.
std::vector<std::uint8_t> MaskSecrets(const std::vector<std::uint8_t>& bytes,
                                      const std::vector<std::string>& secrets);
std::string FormatFrameLine(const Frame& frame, std::chrono::steady_clock::time_point start,
                            const std::vector<std::string>& secrets);

// Appends frame lines to a file; used by the loop thread only.
class FrameFileWriter {
public:
    bool Open(const std::string& path, std::string& error);
    void Close() { m_file.close(); }
    bool IsOpen() const { return m_file.is_open(); }
    void Write(const Frame& frame, std::chrono::steady_clock::time_point start,
               const std::vector<std::string>& secrets);

private:
    std::ofstream m_file;
};

} // namespace dsemu
