/*
 * Fuzz target bodies for the readers of device-server replies. FuzzStatusFields builds well-formed
 * status "X", routing "U", firmware-version and sequenced replies from the input with the
 * emulator's formatters, then checks that the panel's, the configurator's and the driver's readers
 * give back every field. Its three checks read one FuzzInput in turn, each starting where the last
 * one stopped. FuzzDeviceReply hands the raw input to the same readers, and others, as a datagram,
 * and checks only that what parses lies in range. FuzzReplyFrames feeds a management stream to the
 * frame reader at once and in pieces, and checks that both ways give the same replies.
 */
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_targets.h"

#include "applet/ds/ds_config.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_status.h"
#include "configurator/sct/sct_protocol.h"
#include "driver/core/decimal_text.h"
#include "driver/core/onfly/onfly_commands.h"
#include "tools/dsemu/mac.h"
#include "tools/dsemu/socket.h"
#include "tools/dsemu/status_reply.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vsp::fuzz {
namespace {

// Every check in this file reports under "device reply", including those of FuzzStatusFields and
// FuzzReplyFrames.
void Check(bool condition, const char* what) {
    fuzz::Check(condition, "device reply", what);
}

// What a device server may put in a status character, an owner or a device name: printable
// characters but the field separator "/" and the sequence bar "|".
std::string FieldAlphabet() {
    // Characters 0x20 to 0x7E less the two separators: 93 characters in all.
    std::string alphabet;
    for (char c = 0x20; c < 0x7F; ++c) {
        if (c != '/' && c != '|')
            alphabet += c;
    }
    return alphabet;
}

// Formats one status reply from input fields and checks each reader against the fields it was
// built from.
void CheckStatusReply(FuzzInput& input) {
    static const std::string kAlphabet = FieldAlphabet();
    dsemu::StatusInfo info;
    for (std::uint8_t& byte : info.mac)
        byte = input.Byte();
    info.dataPort = input.Word();
    info.form = static_cast<dsemu::StatusForm>(input.Choice(3));
    for (std::size_t i = 0; i < info.flags.size(); ++i)
        info.flags[i] = i == kFlagSeparator ? '/' : kAlphabet[input.Choice(kAlphabet.size())];
    // Each name has up to 32 characters; Text stops early when the input runs out, so a short
    // input gives short or empty names.
    info.owner = input.Text(32, kAlphabet);
    info.deviceName = input.Text(32, kAlphabet);
    const std::string reply = dsemu::FormatStatusReply(info);

    // The panel: discovery, "ds status" and the address book's refresh.
    DSStatus status;
    // The reader gets the reply's length, so it must not depend on a terminating NUL.
    Check(ParseDiscoveryReply(reply.data(), static_cast<int>(reply.size()), &status) == TRUE,
          "a status reply does not parse");
    Check(std::equal(info.mac.begin(), info.mac.end(), status.ethernet), "the MAC changed");
    Check(status.dataport == info.dataPort, "the data port changed");
    // Which fields must come back depends on the form: only the full form carries the status
    // characters and the names.
    switch (info.form) {
    case dsemu::StatusForm::OldFirmware:
        Check(status.extstatus == 0, "old firmware's reply gave a status");
        break;
    case dsemu::StatusForm::UpgradeMode:
        Check(status.extstatus == 1 && status.flags[kFlagMode] == 'L',
              "the loader's reply is not upgrade mode");
        break;
    case dsemu::StatusForm::Full:
        Check(status.extstatus == 1, "a full reply gave no status");
        Check(std::equal(info.flags.begin(), info.flags.end(), status.flags),
              "the status characters changed");
        Check(std::string(status.ownername) == info.owner, "the owner name changed");
        Check(std::string(status.devicename) == info.deviceName, "the device name changed");
        break;
    }

    // The configurator's discovery.
    std::optional<sct::StatusReply> parsed = sct::ParseStatusReply(reply);
    Check(parsed.has_value(), "the configurator refused a status reply");
    Check(parsed->mac == dsemu::FormatMac(info.mac), "the configurator's MAC changed");
    Check(parsed->dataPort == info.dataPort, "the configurator's data port changed");
    if (info.form == dsemu::StatusForm::Full) {
        // The configurator's text leaves out the character at index 5; for example, status
        // characters "ABCDE/FG" are expected as "ABCDEFG".
        Check(parsed->flags == std::string(info.flags.begin(), info.flags.begin() + 5) +
                                   std::string(info.flags.begin() + 6, info.flags.end()),
              "the configurator's status characters changed");
        Check(parsed->owner == info.owner && parsed->deviceName == info.deviceName,
              "the configurator's names changed");
    } else {
        // A reply without full status still parses, but valid must stay false for it.
        Check(!parsed->valid, "a loader or old firmware counts as a working converter");
    }

    // The port driver's MAC-to-IP lookup reads the MAC after the letter.
    std::array<std::uint8_t, 6> mac{};
    Check(ParseMacText(std::span<const char>(reply).subspan(1), BlankSet::CLocale, mac),
          "the driver cannot read the MAC");
    Check(mac == info.mac, "the driver's MAC changed");
}

void CheckRoutingReply(FuzzInput& input) {
    dsemu::RoutingInfo routing;
    routing.remote.address = input.Dword();
    routing.remote.port = input.Word();
    routing.ethernetToSerialData = input.Word();
    routing.ethernetToSerialCapacity = input.Word();
    routing.serialToEthernetCommitted = input.Word();
    routing.serialToEthernetData = input.Word();
    routing.serialToEthernetCapacity = input.Word();
    // Choice bounds each field: baud index 0 to 11, parity 0 to 4, and duplex one of F, H and A.
    routing.baudIndex = static_cast<int>(input.Choice(12));
    routing.portOpen = input.Flag();
    routing.duplex = "FHA"[input.Choice(3)];
    routing.rtsCtsFlow = input.Flag();
    routing.parity = static_cast<int>(input.Choice(5));
    routing.eightBits = input.Flag();
    routing.rtsHigh = input.Flag();
    routing.ctsHigh = input.Flag();
    routing.dtrHigh = input.Flag();
    routing.dsrHigh = input.Flag();
    const std::string reply = dsemu::FormatRoutingReply(routing);

    DSRoutingStatus status;
    // The reader takes the text after the reply letter, so c_str() + 1 steps over it.
    Check(status.Parse(CString(reply.c_str() + 1)) == TRUE, "a routing reply does not parse");
    Check(std::string(status.remoteIp) == dsemu::FormatIpv4(routing.remote.address),
          "the remote address changed");
    Check(status.remotePort == routing.remote.port &&
              status.netToSerialData == routing.ethernetToSerialData &&
              status.netToSerialCapacity == routing.ethernetToSerialCapacity &&
              status.serialToNetCommitted == routing.serialToEthernetCommitted &&
              status.serialToNetData == routing.serialToEthernetData &&
              status.serialToNetCapacity == routing.serialToEthernetCapacity &&
              status.baudIndex == routing.baudIndex,
          "a routing number changed");
    // H is expected as 0, F as 1 and A as -1; for example, a duplex of 'A' must read back as
    // commMode -1.
    int duplex = routing.duplex == 'H' ? 0 : (routing.duplex == 'F' ? 1 : -1);
    Check(status.portState == (routing.portOpen ? 1 : 0) && status.commMode == duplex &&
              status.flowControl == (routing.rtsCtsFlow ? 1 : 0) &&
              status.parity == routing.parity && status.dataBits == (routing.eightBits ? 1 : 0),
          "a port setting changed");
    Check(status.rts == (routing.rtsHigh ? 1 : 0) && status.cts == (routing.ctsHigh ? 1 : 0) &&
              status.dtr == (routing.dtrHigh ? 1 : 0) && status.dsr == (routing.dsrHigh ? 1 : 0),
          "a line changed");
}

void CheckVersionAndSequence(FuzzInput& input) {
    std::uint8_t major = input.Byte();
    std::uint8_t minor = input.Byte();
    // The version packs major in the top byte, minor in the next and the letter's code in the
    // lowest; for example, V1.2c gives 0x01020063.
    char letter = static_cast<char>('a' + input.Choice(26));
    std::string version = "V" + std::to_string(major) + "." + std::to_string(minor) + letter;
    Check(ParseFirmwareVersion(version.c_str(), '.') ==
              (static_cast<DWORD>(major) << 24 | static_cast<DWORD>(minor) << 16 |
               static_cast<DWORD>(letter)),
          "a firmware version changed");

    unsigned sequence = input.Dword();
    // The text is drawn without '|', so it cannot hold a sequence bar of its own; MatchSequence
    // must strip exactly the suffix WithSequence added for the same number.
    std::string text = input.Text(16, FieldAlphabet());
    std::optional<std::string> matched =
        sct::MatchSequence(sct::WithSequence(text, sequence), sequence);
    Check(matched && *matched == text, "a sequenced reply does not match its request");
}

} // namespace

// The three checks share one input and read it in order, so adding, removing or reordering a read
// shifts every later field for the existing seeds.
int FuzzStatusFields(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    CheckStatusReply(input);
    CheckRoutingReply(input);
    CheckVersionAndSequence(input);
    return 0;
}

int FuzzDeviceReply(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // The length is capped at 65536 bytes before it becomes an int.
    const int length = static_cast<int>(std::min<std::size_t>(size, 65536));
    // A datagram is not a C text: the readers get it as the sockets deliver it.
    const std::string text(bytes, static_cast<std::size_t>(length));

    DSStatus status;
    if (ParseDiscoveryReply(bytes, length, &status)) {
        Check(status.extstatus == 0 || status.extstatus == 1, "status information is neither");
        Check(status.dataport <= 0xFFFF, "a data port beyond 65535");
    }
    if (!text.empty()) {
        DSRoutingStatus routing;
        // An empty text has no reply letter to step over, so the routing reader is skipped for it.
        if (routing.Parse(CString(text.c_str() + 1)))
            Check(routing.valid == 1, "a parsed routing reply is not valid");
    }
    DWORD version = ParseFirmwareVersion(CString(text.c_str()), '.');
    // Whatever the text, bits 8 to 15 must stay clear, matching the packing above, where the
    // letter fills only the lowest byte.
    Check((version & 0xFF00) == 0, "a firmware version with stray bits");

    if (std::optional<sct::StatusReply> reply = sct::ParseStatusReply(text)) {
        Check(reply->dataPort >= 0 && reply->dataPort <= 0xFFFF, "a data port beyond 65535");
        Check(reply->flags.empty() || reply->flags.size() == 7, "status characters miscounted");
    }
    // The first input byte doubles as the sequence to match, so an input can choose which sequence
    // its suffix must name.
    unsigned sequence = size > 0 ? data[0] : 0;
    if (std::optional<std::string> matched = sct::MatchSequence(text, sequence))
        Check(matched->size() < text.size(), "a matched reply kept its suffix");

    // The port driver: an on-the-fly reply, and the MAC of a MAC-to-IP "X" reply.
    std::span<const std::uint8_t> datagram(data, size);
    OnFlyReply onfly;
    if (ReadOnFlyReply(datagram, onfly)) {
        // These results are not checked; the calls run on every reply the reader accepts so that
        // no input can crash them.
        if (!onfly.IsPinReport())
            ReplyLetterStatus(onfly.letter);
        Check(!ReplyCarriesValue(onfly, kCommandReadDsr, static_cast<std::int32_t>(onfly.value)),
              "a read's reply taken for the value sent");
        ReplyCarriesValue(onfly, kCommandBaudRate, 3);
        PinReportModemStatus(onfly.value);
    } else {
        // Only an empty datagram may be refused, since any first byte counts as a letter.
        Check(size == 0, "a reply with a letter was refused");
    }
    std::array<std::uint8_t, 6> mac{};
    if (!datagram.empty())
        ParseMacText(datagram.subspan(1), BlankSet::CLocale, mac);
    return 0;
}

int FuzzReplyFrames(const std::uint8_t* data, std::size_t size) {
    // The first two bytes are settings, so at least two are needed; the rest is the stream.
    if (size < 2)
        return 0;
    static constexpr DSFraming kFramings[] = {DSFraming::Udp, DSFraming::Inband, DSFraming::Telnet,
                                              DSFraming::Serial};
    // For example, bytes 6 and 20 give in-band framing (6 % 4 = 1) read in pieces of 5 (20 % 16 +
    // 1).
    const DSFraming framing = kFramings[data[0] % 4];
    const std::size_t step = data[1] % 16 + 1;
    const BYTE* stream = data + 2;
    const int length = static_cast<int>(size - 2);

    // Each call builds a fresh reader, so the whole read and the pieced read share no state;
    // replies are drained after every piece.
    auto read = [framing](const BYTE* bytes, int count, std::size_t pieceLength) {
        CDSFrameReader reader(framing);
        std::vector<std::string> replies;
        for (int at = 0; at < count; at += static_cast<int>(pieceLength)) {
            int piece = std::min(static_cast<int>(pieceLength), count - at);
            reader.Append(bytes + at, piece);
            CString reply;
            while (reader.Next(&reply))
                replies.emplace_back(reply);
        }
        return replies;
    };
    // Reading the whole stream as one piece gives the reference replies.
    const std::vector<std::string> whole = read(stream, length, static_cast<std::size_t>(length));
    for (const std::string& reply : whole) {
        // A reply text is a C text: one that begins with a NUL arrives empty.
        Check(reply.size() <= static_cast<std::size_t>(kMaxReplyText),
              "a reply longer than a reply may be");
        Check(reply.find('\r') == std::string::npos, "a reply holds its end");
    }
    // A frame that runs past the longest reply is given up before its end arrives when the
    // stream comes in pieces, but seen whole when it comes at once; only streams without one
    // must read the same however they arrive.
    bool overlong = false;
    // run counts the characters since the last CR, so a frame is overlong once it passes
    // kMaxReplyText characters without one.
    int run = 0;
    for (int at = 0; at < length && !overlong; ++at) {
        run = stream[at] == '\r' ? 0 : run + 1;
        overlong = run > kMaxReplyText;
    }
    if (!overlong)
        Check(read(stream, length, step) == whole, "the replies depend on how the stream arrives");
    return 0;
}

} // namespace vsp::fuzz
