/*
 * Turns one monitor record into one line of text. SplitRecord checks the header and separates the
 * kind, the port name and the payload; DescribeMonitorRecord puts the name in front of the text
 * Describe builds for the kind. Describe reads the payload through PayloadReader, whose checked
 * reads turn a short payload into a "malformed record kind" line. Kinds without a case are shown
 * as hex. Helpers put codes into words and cut long byte runs at kShownBytes.
 */
#include "tools/tessil/record_text.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_commands.h"

#include <cstdio>
#include <iterator>
#include <string_view>

namespace tessil {

namespace {

// Hex bytes are shown up to this many; longer payloads end in "...".
constexpr std::size_t kShownBytes = 32;

// Output longer than 159 characters is truncated by snprintf to fit the 160-byte buffer.
std::string Format(const char* format, auto... arguments) {
    char text[160];
    std::snprintf(text, sizeof(text), format, arguments...);
    return text;
}

// Three bytes give "01 0A FF". Forty bytes show the first 32, followed by " ...".
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i)
        text += Format(i == 0 ? "%02X" : " %02X", bytes[i]);
    if (bytes.size() > kShownBytes)
        text += " ...";
    return text;
}

// The on-the-fly command a record names, in words; unknown codes show as the number alone.
std::string CommandName(std::uint32_t command) {
    // Each name begins with a space, so it can be appended directly after the number.
    switch (command) {
    case kCommandBaudRate:
        return " (baud rate)";
    case kCommandParity:
        return " (parity)";
    case kCommandDataBits:
        return " (data bits)";
    case kCommandFlowControl:
        return " (flow control)";
    case kCommandReadDsr:
        return " (read DSR)";
    case kCommandSetDtr:
        return " (set DTR)";
    case kCommandReadCts:
        return " (read CTS)";
    case kCommandSetRts:
        return " (set RTS)";
    case kCommandPinReports:
        return " (pin reports)";
    default:
        return "";
    }
}

// What a command's value tells the device server, in words: " (9600)", " (on)"; empty for a
// read, whose value the device server ignores, and for a value the command does not know.
std::string ValueMeaning(std::uint32_t command, std::uint32_t value) {
    // Parity values 0 to 4 index the table; any larger value gives an empty string.
    static const char* const kParities[] = {"none", "even", "odd", "mark", "space"};
    switch (command) {
    case kCommandBaudRate:
        // BaudRateOfIndex returning 0 means the index is not known, and nothing is shown.
        if (std::uint32_t rate = BaudRateOfIndex(static_cast<std::int32_t>(value)); rate != 0)
            return Format(" (%u baud)", rate);
        return "";
    case kCommandParity:
        return value < std::size(kParities) ? Format(" (%s)", kParities[value]) : "";
    case kCommandDataBits:
        // 0 reads as 7 bits and 1 as 8 bits.
        return value <= 1 ? Format(" (%u bits)", 7 + value) : "";
    case kCommandFlowControl:
        return value == 0 ? " (off)" : value == 1 ? " (RTS/CTS)" : "";
    case kCommandSetDtr:
    case kCommandSetRts:
        // A level of 0 is the active state.
        return value == 0 ? " (on)" : value == 1 ? " (off)" : "";
    case kCommandPinReports:
        // 20 is the 4 and 16 values together; any other value shows nothing.
        return value == 0    ? " (none)"
               : value == 4  ? " (DSR)"
               : value == 16 ? " (CTS)"
               : value == 20 ? " (DSR and CTS)"
                             : "";
    default:
        return "";
    }
}

// Reads the payload front to back; every read checks the bytes are there.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const std::uint8_t> payload) : m_payload(payload) {}
    bool U32(std::uint32_t& value) {
        // The check subtracts instead of adding: m_offset only advances after a successful check,
        // so it never exceeds the size and the difference cannot wrap.
        if (m_payload.size() - m_offset < 4)
            return false;
        value = ReadLittleEndian32(m_payload, m_offset);
        m_offset += 4;
        return true;
    }
    bool U16(std::uint16_t& value) {
        if (m_payload.size() - m_offset < 2)
            return false;
        // Little-endian: the bytes 0x34 0x12 give 0x1234.
        value = static_cast<std::uint16_t>(m_payload[m_offset] | m_payload[m_offset + 1] << 8);
        m_offset += 2;
        return true;
    }
    bool Address(std::string& text) {
        if (m_payload.size() - m_offset < kTdiAddressIpLength)
            return false;
        const std::uint8_t* a = m_payload.data() + m_offset;
        // The first two bytes are the port, high byte first (0x1F 0x90 gives 8080); the next four
        // are the IP bytes, shown in order.
        text = Format("%u.%u.%u.%u:%u", a[2], a[3], a[4], a[5], a[0] << 8 | a[1]);
        m_offset += kTdiAddressIpLength;
        return true;
    }
    bool Mac(std::string& text) {
        if (m_payload.size() - m_offset < 6)
            return false;
        const std::uint8_t* m = m_payload.data() + m_offset;
        // MAC bytes are shown in decimal, separated by dots.
        text = Format("%u.%u.%u.%u.%u.%u", m[0], m[1], m[2], m[3], m[4], m[5]);
        m_offset += 6;
        return true;
    }
    std::span<const std::uint8_t> Rest() const { return m_payload.subspan(m_offset); }

private:
    std::span<const std::uint8_t> m_payload;
    std::size_t m_offset = 0;
};

std::string Protocol(std::uint32_t word) {
    // Any other protocol word shows as "?".
    return word == kMonitorProtocolUdp ? "UDP" : word == kMonitorProtocolTcp ? "TCP" : "?";
}

std::string DisconnectReason(std::uint32_t reason) {
    switch (reason) {
    case 0:
        return "TCP closed locally";
    case 1:
        return "UDP closed locally";
    case 2:
        return "TCP closed by timer";
    case 3:
        return "UDP closed by timer";
    case 4:
        return "TCP released by the peer";
    case 8:
        return "TCP aborted, the peer connected again";
    case 12:
        return "TCP aborted by the peer";
    default:
        // Reasons without a case show their number.
        return Format("reason %u", reason);
    }
}

// A device server's reply as text; bytes that are not printable show as '.'.
std::string ReplyText(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i)
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return text;
}

std::string SwitchId(std::span<const std::uint8_t> bytes) {
    // An empty rest adds nothing, so a record without trailing bytes shows no switch ID.
    return bytes.empty() ? std::string() : " switch ID " + Hex(bytes);
}

// Each case reads its fields in order; any read that comes up short breaks out of the switch to
// the malformed line at the end.
std::string Describe(std::uint32_t kind, PayloadReader payload) {
    std::string address;
    std::string mac;
    std::uint32_t word = 0;
    std::uint16_t port = 0;
    switch (kind) {
    case MON_DATA_RECEIVED:
    case MON_DATA_SENT: {
        auto bytes = payload.Rest();
        // The byte count is the full payload size, even when the hex shown stops at 32 bytes.
        return Format("data %s (%zu bytes) ", kind == MON_DATA_SENT ? "sent" : "received",
                      bytes.size()) +
               Hex(bytes);
    }
    case MON_PORT_OPENED:
        return "port opened";
    case MON_PORT_CLOSED:
        return "port closed";
    case MON_COMMANDS_OFF:
        return "on-the-fly commands switched off";
    case MON_CONNECTED:
    case MON_PEER_ACCEPTED:
        if (!payload.Address(address) || !payload.U32(word))
            break;
        return (kind == MON_CONNECTED ? "connected to " : "peer accepted from ") + address +
               " over " + Protocol(word);
    case MON_DISCONNECTED:
        if (!payload.U32(word))
            break;
        return "disconnected: " + DisconnectReason(word);
    case MON_COMMAND_TIMEOUT:
    case MON_COMMAND_DONE:
    case MON_COMMAND_FAILED: {
        std::uint32_t command = 0, value = 0, status = 0;
        // After the three words come at least four bytes of the device server's IP; anything
        // beyond those four is shown as the switch ID.
        if (!payload.U32(command) || !payload.U32(value) || !payload.U32(status) ||
            payload.Rest().size() < 4)
            break;
        auto ip = payload.Rest();
        const char* what = kind == MON_COMMAND_DONE     ? "done"
                           : kind == MON_COMMAND_FAILED ? "failed"
                                                        : "timed out";
        return Format("command %u", command) + CommandName(command) + Format(" value %u", value) +
               ValueMeaning(command, value) +
               Format(" %s, status 0x%08X, device server %u.%u.%u.%u", what, status, ip[0], ip[1],
                      ip[2], ip[3]) +
               SwitchId(ip.subspan(4));
    }
    case MON_CONNECT_FAILED:
        if (!payload.Address(address) || !payload.U32(word))
            break;
        // A word of 2 adds ": time-out" and 8 adds ": refused"; other words add nothing.
        return "connect to " + address + " failed" +
               (word == 2   ? ": time-out"
                : word == 8 ? ": refused"
                            : "");
    case MON_SOCKET_FAILED:
        if (!payload.U16(port))
            break;
        return Format("socket on local port %u could not be opened", port);
    case MON_QUESTION: {
        MonitorQuestion question;
        if (!MonitorQuestion::Decode(payload.Rest(), question))
            break;
        return Format("question 0x%04X, style 0x%02X, time-out %u ms, id %u", question.code,
                      question.style, question.timeout, question.questionId);
    }
    case MON_DESTINATION_IP:
        if (!payload.Address(address))
            break;
        return "destination " + address + SwitchId(payload.Rest());
    case MON_DESTINATION_MAC:
        if (!payload.Mac(mac))
            break;
        return "destination MAC " + mac + SwitchId(payload.Rest());
    case MON_MAC_RESOLVED:
        // The MAC comes first, then the address it resolved to.
        if (!payload.Mac(mac) || !payload.Address(address))
            break;
        return "MAC " + mac + " is at " + address;
    case MON_RESOLVE_TIMEOUT:
    case MON_RESOLVE_FAILED:
        if (!payload.Mac(mac))
            break;
        return "MAC " + mac +
               (kind == MON_RESOLVE_TIMEOUT ? " lookup timed out" : " lookup failed");
    case MON_PIN_REPORT:
        if (!payload.U32(word))
            break;
        return Format("pin report 0x%08X", word);
    case MON_RECEIVE_OVERRUN:
        if (!payload.U32(word))
            break;
        return Format("receive overrun: %u bytes lost", word);
    case MON_DATA_NOT_DELIVERED: {
        std::uint32_t unconfirmed = 0, resetByPeer = 0, givenUp = 0;
        if (!payload.U32(word) || !payload.U32(unconfirmed))
            break;
        // Ports of earlier versions post the first two counts only.
        payload.U32(resetByPeer);
        // These two reads may fail on a short payload; their results are ignored and the counts
        // keep 0, so they are left out of the text. Counts of 0, 5, 0, 0 give the one part about 5
        // unconfirmed bytes.
        payload.U32(givenUp);
        // Only the counts that are not zero are told. The last two are sums over every
        // connection of the port's session that ended so, however many there were.
        std::string text;
        auto add = [&text](const std::string& part) {
            // The first part gets the "at the close, " prefix, and each later part is joined with
            // "; ".
            text += text.empty() ? "at the close, " + part : "; " + part;
        };
        if (word != 0)
            add(Format("%u bytes written to the port were not sent", word));
        if (unconfirmed != 0)
            add(Format("the connection was reset before the device server confirmed the %u "
                       "bytes it was sent",
                       unconfirmed));
        if (resetByPeer != 0)
            add(Format("the device server reset connections, and up to %u bytes sent on them "
                       "may not have reached it",
                       resetByPeer));
        if (givenUp != 0)
            add(Format("TCP gave connections up, and up to %u bytes sent on them may not have "
                       "reached the device server",
                       givenUp));
        if (text.empty())
            text = "at the close, every byte written to the port was delivered";
        return text;
    }
    case MON_REPLY_DROPPED: {
        std::uint32_t command = 0, value = 0;
        if (!payload.U32(word) || !payload.U32(command) || !payload.U32(value))
            break;
        std::string reply = "reply \"" + ReplyText(payload.Rest()) + "\" dropped: ";
        // Any word other than kReplyLate is read as a reply that answers no command.
        if (word == kReplyLate)
            return reply + Format("late, it answers command %u", command) + CommandName(command) +
                   Format(" value %u sent before", value);
        return reply + "it answers no command sent";
    }
    default:
        // The kind is shown in hex, followed by the whole payload size and its first bytes.
        return Format("record kind 0x%X (%zu bytes) ", kind, payload.Rest().size()) +
               Hex(payload.Rest());
    }
    // Reached only through a break, when a case's reads come up short.
    return Format("malformed record kind 0x%X", kind);
}

} // namespace

std::optional<RecordParts> SplitRecord(std::span<const std::uint8_t> record) {
    // Kind is at offset 0 and the header length at offset 4. The port name takes the bytes from
    // offset 8 up to the end of the header; the payload is everything after the header.
    if (record.size() < kMonitorRecordFixedHeader)
        return std::nullopt;
    std::uint32_t headerLength = ReadLittleEndian32(record, 4);
    // The last header byte must be zero, so the name field is NUL-terminated within the header;
    // the name itself ends at its first NUL.
    if (headerLength < kMonitorRecordFixedHeader || headerLength > record.size() ||
        record[headerLength - 1] != 0)
        return std::nullopt;
    std::string_view name(reinterpret_cast<const char*>(record.data()) + 8,
                          headerLength - kMonitorRecordFixedHeader);
    RecordParts parts;
    parts.kind = ReadLittleEndian32(record, 0);
    parts.port = name.substr(0, name.find('\0'));
    parts.payload = record.subspan(headerLength);
    return parts;
}

std::string DescribeMonitorRecord(std::span<const std::uint8_t> record) {
    std::optional<RecordParts> parts = SplitRecord(record);
    if (!parts)
        return Format("malformed record (%zu bytes)", record.size());
    std::string line = parts->port;
    // Control characters in the name become '?', so a name cannot break the single-line output.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return line + " " + Describe(parts->kind, PayloadReader(parts->payload));
}

} // namespace tessil
