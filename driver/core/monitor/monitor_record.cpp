/*
 * Builds the little-endian byte layouts of monitor records, questions and command payloads. A
 * record is sized with MonitorRecordLength first, so the caller can allocate exactly that many
 * bytes, and is then filled by WriteMonitorRecord. The question and command payloads are fixed
 * 16-byte arrays returned by value, and Decode reads a question back out of a record's payload.
 */
#include "driver/core/monitor/monitor_record.h"

#include <algorithm>
#include <cstring>

// The running total starts at the header, 9 bytes plus the name. Each piece is checked before it
// is added, so the sum never passes UINT32_MAX, and a zero return tells the caller not to build
// the record.
std::size_t MonitorRecordLength(std::string_view portName, std::span<const MonitorPiece> pieces) {
    std::size_t total = kMonitorRecordFixedHeader + portName.size();
    for (const MonitorPiece& piece : pieces) {
        if (piece.length > UINT32_MAX - total)
            return 0;
        total += piece.length;
    }
    return total;
}

void WriteMonitorRecord(std::span<std::uint8_t> out, std::string_view portName, std::uint32_t kind,
                        std::span<const MonitorPiece> pieces) {
    // The header length is also the offset of the first payload byte: for the name COM3 it is 13,
    // so the NUL lands at 12 and the payload starts at 13.
    auto headerLength = static_cast<std::uint32_t>(kMonitorRecordFixedHeader + portName.size());
    auto kindBytes = LittleEndian32(kind);
    auto headerBytes = LittleEndian32(headerLength);
    std::memcpy(out.data(), kindBytes.data(), 4);
    std::memcpy(out.data() + 4, headerBytes.data(), 4);
    if (!portName.empty())
        std::memcpy(out.data() + 8, portName.data(), portName.size());
    out[8 + portName.size()] = 0;
    std::size_t offset = headerLength;
    for (const MonitorPiece& piece : pieces) {
        const auto* bytes = static_cast<const std::uint8_t*>(piece.data);
        // A mask of 0xFF keeps every bit, so those bytes are copied; any other mask is applied
        // byte by byte, so mask 0x7F turns 0xC1 into 0x41. Empty pieces write nothing and leave
        // the offset unchanged.
        if (piece.length != 0 && piece.mask == 0xFF)
            std::memcpy(out.data() + offset, bytes, piece.length);
        else if (piece.length != 0)
            std::transform(bytes, bytes + piece.length, out.data() + offset,
                           [mask = piece.mask](std::uint8_t byte) {
                               return static_cast<std::uint8_t>(byte & mask);
                           });
        offset += piece.length;
    }
}

std::array<std::uint8_t, kMonitorQuestionLength> MonitorQuestion::Encode() const {
    std::array<std::uint8_t, kMonitorQuestionLength> bytes{};
    std::uint32_t fields[] = {code, style, timeout, questionId};
    for (std::size_t i = 0; i < 4; ++i) {
        auto field = LittleEndian32(fields[i]);
        std::memcpy(bytes.data() + 4 * i, field.data(), 4);
    }
    return bytes;
}

bool MonitorQuestion::Decode(std::span<const std::uint8_t> payload, MonitorQuestion& question) {
    // Payloads shorter than 16 bytes fail; bytes past the first 16 are ignored.
    if (payload.size() < kMonitorQuestionLength)
        return false;
    question.code = ReadLittleEndian32(payload, 0);
    question.style = ReadLittleEndian32(payload, 4);
    question.timeout = ReadLittleEndian32(payload, 8);
    question.questionId = ReadLittleEndian32(payload, 12);
    return true;
}

std::array<std::uint8_t, kMonitorCommandLength> EncodeMonitorCommand(std::uint32_t command,
                                                                     std::uint32_t value,
                                                                     std::int32_t status,
                                                                     std::uint32_t deviceServerIp) {
    std::array<std::uint8_t, kMonitorCommandLength> bytes{};
    auto commandBytes = LittleEndian32(command);
    auto valueBytes = LittleEndian32(value);
    auto statusBytes = LittleEndian32(static_cast<std::uint32_t>(status));
    std::memcpy(bytes.data(), commandBytes.data(), 4);
    std::memcpy(bytes.data() + 4, valueBytes.data(), 4);
    std::memcpy(bytes.data() + 8, statusBytes.data(), 4);
    // Unlike the three fields before it, the device-server address is written most significant
    // byte first, so 0x0A000001 becomes 0A 00 00 01.
    bytes[12] = static_cast<std::uint8_t>(deviceServerIp >> 24);
    bytes[13] = static_cast<std::uint8_t>(deviceServerIp >> 16);
    bytes[14] = static_cast<std::uint8_t>(deviceServerIp >> 8);
    bytes[15] = static_cast<std::uint8_t>(deviceServerIp);
    return bytes;
}
