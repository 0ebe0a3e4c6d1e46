#pragma once
// Monitor records: what the port drivers report to the monitoring driver, built as explicit
// little-endian byte layouts.
//
// Record: kind (u32), header length (u32) = 9 + length of the port name, the port name as ANSI
// text with its NUL, then the payload pieces back to back. The kind's high 16 bits hold one
// class bit, the low 16 bits the event number; the monitor's kind mask selects classes.

#include "driver/core/ip_endpoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Class bits.
constexpr std::uint32_t MON_CLASS_DATA = 0x20000;
constexpr std::uint32_t MON_CLASS_INFORMATION = 0x40000;
constexpr std::uint32_t MON_CLASS_WARNING = 0x80000;
constexpr std::uint32_t MON_CLASS_ERROR = 0x100000;
constexpr std::uint32_t MON_CLASS_MASK = 0xFFFF0000;

// Record kinds.
constexpr std::uint32_t MON_DATA_RECEIVED = 0x20005;   // the bytes of one received block
constexpr std::uint32_t MON_DATA_SENT = 0x20006;       // the bytes of one packet
constexpr std::uint32_t MON_PORT_OPENED = 0x40002;     // no payload
constexpr std::uint32_t MON_PORT_CLOSED = 0x40003;     // no payload
constexpr std::uint32_t MON_CONNECTED = 0x40007;       // address, protocol word
constexpr std::uint32_t MON_DISCONNECTED = 0x40008;    // u32 reason
constexpr std::uint32_t MON_COMMAND_TIMEOUT = 0x80009; // command payload
constexpr std::uint32_t MON_COMMAND_DONE = 0x4000C;    // command payload
constexpr std::uint32_t MON_COMMAND_FAILED = 0x10000D; // command payload
constexpr std::uint32_t MON_CONNECT_FAILED = 0x10000A; // address, u32 reason
constexpr std::uint32_t MON_SOCKET_FAILED = 0x100004;  // u16 local port
constexpr std::uint32_t MON_QUESTION = 0x40012;        // MonitorQuestion
constexpr std::uint32_t MON_COMMANDS_OFF = 0x40013;    // no payload
constexpr std::uint32_t MON_DESTINATION_IP = 0x40014;  // address, then the entry's SwitchID
constexpr std::uint32_t MON_DESTINATION_MAC = 0x40019; // MAC, then the entry's SwitchID
constexpr std::uint32_t MON_MAC_RESOLVED = 0x40015;    // MAC, address
constexpr std::uint32_t MON_RESOLVE_TIMEOUT = 0x80016; // MAC
constexpr std::uint32_t MON_RESOLVE_FAILED = 0x100017; // MAC
constexpr std::uint32_t MON_PIN_REPORT = 0x40018;      // u32 'J' value OR the pin mask
constexpr std::uint32_t MON_PEER_ACCEPTED = 0x40046;   // address, protocol word
// Records of this driver beyond the monitor's original set, in its warning class.
// A command reply that answers no request of the pending command, dropped: u32 reason
// (kReplyLate, kReplyUnexpected), u32 command number and u32 value of the earlier request it
// answers (0 and 0 when none), then the reply's bytes (at most the 16 that are read).
constexpr std::uint32_t MON_REPLY_DROPPED = 0x8001A;
// Received data bytes that the port had no room for and lost: u32 count.
constexpr std::uint32_t MON_RECEIVE_OVERRUN = 0x8001B;
// What the application wrote did not all reach the device server by the end of the last close's
// bound: u32 bytes that never left the port, u32 bytes that left on a TCP connection that was
// reset before the device server confirmed it had them all (they may have been lost).
constexpr std::uint32_t MON_DATA_NOT_DELIVERED = 0x8001C;
// The reasons of MON_REPLY_DROPPED.
constexpr std::uint32_t kReplyLate = 0;       // it answers an earlier request, already ended
constexpr std::uint32_t kReplyUnexpected = 1; // it answers no request sent

// Protocol word of MON_CONNECTED and MON_PEER_ACCEPTED.
constexpr std::uint32_t kMonitorProtocolTcp = 0;
constexpr std::uint32_t kMonitorProtocolUdp = 1;

// Questions: message codes, MessageBox styles and answers (MessageBox results).
constexpr std::uint32_t ASK_CONNECT_FAILED = 0x801B;
constexpr std::uint32_t ASK_COMMAND_FAILED = 0x801C;
constexpr std::uint32_t ASK_RESOLVE_FAILED = 0x801D;
constexpr std::uint32_t kStyleRetryCancelQuestion = 0x25;
constexpr std::uint32_t kStyleAbortRetryIgnoreQuestion = 0x22;
constexpr std::uint32_t kQuestionTimeout = 10000;
constexpr std::uint32_t kAnswerNone = 0;
constexpr std::uint32_t kAnswerAbort = 3;
constexpr std::uint32_t kAnswerRetry = 4;
constexpr std::uint32_t kAnswerIgnore = 5;

constexpr std::size_t kMonitorRecordFixedHeader = 9; // kind, header length, the name's NUL

// One piece of a record's payload.
struct MonitorPiece {
    const void* data = nullptr;
    std::size_t length = 0;
    std::uint8_t mask = 0xFF; // the bits kept of each byte (received data at 5 to 7 data bits)
};

// Length of a whole record; 0 when it would not fit the 32-bit length fields.
std::size_t MonitorRecordLength(std::string_view portName, std::span<const MonitorPiece> pieces);
// Writes the record into `out`, which holds exactly MonitorRecordLength bytes.
void WriteMonitorRecord(std::span<std::uint8_t> out, std::string_view portName, std::uint32_t kind,
                        std::span<const MonitorPiece> pieces);

inline std::array<std::uint8_t, 4> LittleEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}
inline std::array<std::uint8_t, 2> LittleEndian16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}
inline std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Payload of MON_QUESTION, 16 bytes: message code, MessageBox style, time-out in ms and the
// question's id. The id is an opaque number that the asking driver hands out and resolves
// itself; no address of the asker ever leaves it.
constexpr std::size_t kMonitorQuestionLength = 16;
struct MonitorQuestion {
    std::uint32_t code = 0;
    std::uint32_t style = 0;
    std::uint32_t timeout = 0;
    std::uint32_t questionId = 0;

    std::array<std::uint8_t, kMonitorQuestionLength> Encode() const;
    // Reads the payload of a MON_QUESTION record; false when it is too short.
    static bool Decode(std::span<const std::uint8_t> payload, MonitorQuestion& question);
};

// Payload of MON_COMMAND_TIMEOUT, MON_COMMAND_DONE and MON_COMMAND_FAILED before the
// destination's SwitchID bytes: command number, value, status, device-server IP (the four
// octets in network order), 16 bytes.
constexpr std::size_t kMonitorCommandLength = 16;
std::array<std::uint8_t, kMonitorCommandLength> EncodeMonitorCommand(std::uint32_t command,
                                                                     std::uint32_t value,
                                                                     std::int32_t status,
                                                                     std::uint32_t deviceServerIp);
