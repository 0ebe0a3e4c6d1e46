/*
 * Two fuzz targets live here. The first reads a DWORD sequence number and a reply text from the
 * input, then checks the reply against the exchange helpers: how its first letter maps to an error
 * code, how its sequence suffix is found and cut, how its data are stored into typed outputs, how
 * a secret reply is masked, and how status and MAC text are parsed. The second builds a
 * one-to-four block image from the first byte and runs an XMODEM upload against a loader that
 * answers from the remaining bytes. That loader checks every byte the upload writes, and its final
 * state is then checked against the upload's result. Every failure is reported through
 * fuzz::Check, tagged with the area it came from.
 */
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_targets.h"

#include "applet/common/mac_text.h"
#include "applet/common/value_conversion.h"
#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_reply.h"
#include "applet/ds/ds_status.h"
#include "applet/ds/ds_xmodem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vsp::fuzz {
namespace {

// Failures in the reply target are tagged "exchange reply", and loader failures "xmodem loader",
// so reports from the two targets can be told apart.
void CheckReply(bool condition, const char* what) {
    fuzz::Check(condition, "exchange reply", what);
}

void CheckLoader(bool condition, const char* what) {
    fuzz::Check(condition, "xmodem loader", what);
}

// Only these six codes count as known, and every reply letter, known or not, must map to one of
// them.
bool IsLetterCode(DWORD code) {
    for (DWORD known : {ERROR_SUCCESS, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED,
                        ERROR_INVALID_DATA, ERROR_SHARING_VIOLATION, ERROR_GEN_FAILURE}) {
        if (code == known)
            return true;
    }
    return false;
}

// The sequence suffix: what a reply carries is found again, a suffix the exchange appends is
// cut whatever the reply holds before it, and another request's number never matches.
void CheckSequence(const CString& reply, unsigned appended) {
    unsigned found = 0;
    // Returns the bar's index with its number in found, or a negative index when the reply ends in
    // no suffix.
    int suffix = FindSequenceSuffix(reply, &found);
    CString matched = reply;
    if (suffix >= 0) {
        // Only the last bar can start the suffix, so a bar earlier in the data belongs to the
        // reply's body.
        CheckReply(suffix == reply.ReverseFind('|'), "a suffix that is not after the last bar");
        // The length minus the index minus one counts the digits after the bar; for "Kab|1f", that
        // is 6 - 3 - 1 = 2.
        CheckReply(reply.GetLength() - suffix - 1 <= 8, "a suffix of more than eight digits");
        CheckReply(MatchReplySequence(&matched, static_cast<int>(found)) == TRUE,
                   "a reply does not match its own sequence");
        CheckReply(matched == reply.Left(suffix), "the matched reply kept its suffix");
    } else if (!reply.IsEmpty()) {
        // Sequence 0 stands for a request sent without a number, which a suffixless reply must
        // answer untouched.
        CheckReply(MatchReplySequence(&matched, 0) == TRUE && matched == reply,
                   "a reply without a suffix does not answer a request sent without one");
    }

    // The modulo plus one keeps the sequence in 1..0x7FFFFFFF, so it stays a positive int;
    // 0xFFFFFFFF gives 1 + 1 = 2.
    const int sequence = static_cast<int>(appended % 0x7FFFFFFF + 1);
    CString suffixed;
    suffixed.Format("%s|%x", static_cast<LPCSTR>(reply), static_cast<unsigned>(sequence));
    CString other = suffixed;
    CheckReply(MatchReplySequence(&suffixed, sequence) == TRUE, "a suffixed reply does not match");
    // Only the appended suffix may be cut, even when the reply already ended in a bar and digits
    // of its own.
    CheckReply(suffixed == reply, "the suffix was not cut where it began");
    // The next number, wrapping from 0x7FFFFFFF to 1, stands for a different request and so must
    // be refused.
    CheckReply(MatchReplySequence(&other, sequence == 0x7FFFFFFF ? 1 : sequence + 1) == FALSE,
               "a reply matched another request's sequence");
}

// The reply's data into each kind of output a request asks for: kept as sent for a text,
// unchanged when the data do not read as the type.
void CheckStoredData(const CString& reply) {
    DSRequest request;
    CString text = "unchanged";
    request.output = &text;
    request.outputType = CFG_STRING;
    CheckReply(StoreReplyData(&request, reply) == TRUE, "a text output refused its data");
    // A text output gets everything after the reply's letter; an empty reply gives an empty text.
    CheckReply(text == reply.Mid(1), "a text output changed its data");

    // IP address and hex are flags combined with CFG_DWORD, so they are exercised as separate
    // output kinds.
    static constexpr CfgType kNumbers[] = {
        CFG_BYTE,           CFG_WORD, CFG_DWORD, CFG_INT, CFG_FLOAT, CFG_DWORD | CFG_IPADDR,
        CFG_DWORD | CFG_HEX};
    for (CfgType type : kNumbers) {
        // The union is eight bytes, wide enough for the largest type in the list.
        union {
            DWORD dword;
            double floating;
            BYTE bytes[8];
        } value{};
        // The 0xA5 fill lets a refused store be caught if it wrote any byte.
        std::memset(value.bytes, 0xA5, sizeof value.bytes);
        request.output = &value;
        request.outputType = type;
        if (StoreReplyData(&request, reply)) {
            CString printed;
            ValueToText(&value, &printed, type);
            auto again = value;
            // Whatever was stored must print and then read back under the same type.
            CheckReply(ValueFromText(printed, &again, type) == TRUE,
                       "a stored number does not read back");
        } else {
            for (BYTE byte : value.bytes)
                CheckReply(byte == 0xA5, "a refused number changed its output");
        }
    }
}

// The login's request carries the password: neither the log nor the error page may show
// what its reply holds after the letter.
void CheckSecretReply(const CString& reply) {
    DSRequest request;
    request.options.secret = TRUE;
    request.requestText = "L*****";
    request.replyText = reply;
    // A secret request shows its reply as the letter followed by five stars, whatever the length
    // of the data.
    CString shown = CDSExchange::ShownReply(request, reply);
    if (reply.GetLength() > 1)
        CheckReply(shown == reply.Left(1) + "*****", "a secret reply's data shown");
    CString detail = CDSExchange::FormatErrorDetail(request);
    // The masked form is checked only when the reply has data after its letter.
    CheckReply(reply.GetLength() <= 1 || detail.Find(shown) >= 0,
               "the error page does not show the masked reply");
}

} // namespace

int FuzzExchangeReply(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // The leading DWORD of the input feeds the sequence that the checks append.
    const unsigned appended = input.Dword();
    // The frame reader gives a reply as a C text of at most the longest reply.
    std::string bytes(reinterpret_cast<const char*>(input.Rest()),
                      std::min<std::size_t>(input.Left(), kMaxReplyText));
    // Assigning c_str cuts the text at the first zero byte, as a C text would end.
    bytes = bytes.c_str();
    const CString reply(bytes.c_str());

    if (!reply.IsEmpty()) {
        const char letter = reply[0];
        const DWORD code = ReplyLetterCode(letter);
        CheckReply(IsLetterCode(code), "a letter gave an unknown code");
        // Lower-casing the letter must not change its code.
        CheckReply(code == ReplyLetterCode(
                               static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))),
                   "a letter's code depends on its case");
    }
    CheckSequence(reply, appended);
    CheckStoredData(reply);
    CheckSecretReply(reply);

    // A status query's data, and the MAC a MAC-selected reply answers with.
    DSStatus status;
    // The data port is checked only when the status text after the letter parses.
    if (status.Parse(reply.Mid(1)))
        CheckReply(status.dataport <= 0xFFFF, "a data port beyond 65535");
    BYTE mac[6];
    // The MAC text starts after the reply's letter.
    if (reply.GetLength() > 1 && TextToMac(static_cast<LPCSTR>(reply) + 1, mac)) {
        BYTE again[6];
        // A parsed MAC must print and parse again to the same six bytes.
        CheckReply(TextToMac(MacToText(mac), again) == TRUE && CompareMac(mac, again) == 0,
                   "a MAC does not print back to itself");
    }
    return 0;
}

namespace {

// These are the standard XMODEM control bytes.
constexpr BYTE kNak = 0x15;
constexpr BYTE kAck = 0x06;
constexpr BYTE kCan = 0x18;
constexpr BYTE kEot = 0x04;
// The script byte that stands for a read time-out: no answer within the read's wait.
constexpr BYTE kSilence = 0xFF;

// A loader that answers from the fuzz input and checks every byte the upload sends it: each
// frame is the block it should be, a block goes again only after a NAK or silence, the next one
// only after an ACK, the end only after the last block, and CANs only after a refusal. The
// person closes the dialog when the script has run out.
class ScriptedLoader : public XmodemLink {
public:
    // The image is held by reference and must outlive the loader, while the script points into the
    // fuzz data.
    ScriptedLoader(const std::vector<BYTE>& image, const BYTE* script, std::size_t length)
        : m_image(image), m_script(script), m_length(length) {}

    void Write(const BYTE* bytes, DWORD length) override {
        // A write of frame size is checked as a block, a single byte must be EOT, and anything
        // else must be the full run of CANs.
        if (length == kXmodemFrameSize) {
            CheckFrame(bytes);
        } else if (length == 1 && bytes[0] == kEot) {
            // EOT may follow only once the loader is ready and every block has been acknowledged.
            CheckLoader(m_ready && m_accepted == BlockCount(), "EOT before the last block");
            CheckLoader(!m_awaiting, "EOT sent again before an answer");
            m_eotSent = true;
            m_awaiting = true;
        } else {
            CheckLoader(length == kXmodemCancelCount &&
                            std::all_of(bytes, bytes + length, [](BYTE b) { return b == kCan; }),
                        "bytes that are neither a frame, EOT nor the cancel");
            // The cancel may come only before EOT, and only after the script has run out or the
            // last answer refused.
            CheckLoader(m_ready && !m_eotSent && (Aborted() || Refusing(m_lastAnswer)),
                        "a cancel without a refusal");
            m_cancelled = true;
        }
    }

    BOOL ReadByte(BYTE* byte) override {
        // The upload must stop reading once IsAborted reports the script spent.
        CheckLoader(m_at < m_length, "a read after the person closed the dialog");
        ++m_reads;
        // Only the first read after a frame or EOT answers it; std::exchange clears the flag so
        // that later reads do not count.
        const bool answering = std::exchange(m_awaiting, false);
        const BYTE next = m_script[m_at++];
        m_lastAnswer = next;
        // Silence fails the read without setting the byte, and consecutive silences are counted
        // for the give-up rule.
        if (next == kSilence) {
            ++m_silentInARow;
            return FALSE;
        }
        m_silentInARow = 0;
        // An ACK advances the block count only when it answers a frame, not when it answers EOT.
        if (answering && !m_eotSent && next == kAck)
            ++m_accepted;
        *byte = next;
        return TRUE;
    }

    BOOL IsAborted() override { return Aborted() ? TRUE : FALSE; }

    void LoaderReady() override {
        // The transfer must begin on the loader's NAK, and only once.
        CheckLoader(m_lastAnswer == kNak && !m_ready,
                    "the transfer began without the loader's call");
        m_ready = true;
    }

    void BlocksAccepted(int sent, int count) override {
        // Progress must follow an ACK and report every block the loader has taken so far.
        CheckLoader(count == BlockCount() && sent == m_accepted && m_lastAnswer == kAck,
                    "progress for a block the loader did not take");
    }

    void CheckResult(XmodemAnswer answer) const {
        CheckLoader(m_reads <= m_length, "more reads than answers");
        switch (answer) {
        case XmodemAnswer::Accepted:
            // A finished upload needs EOT acknowledged with all blocks taken and no cancel sent.
            CheckLoader(m_eotSent && m_lastAnswer == kAck && m_accepted == BlockCount() &&
                            !m_cancelled,
                        "a finished upload the loader did not acknowledge");
            break;
        case XmodemAnswer::Unanswered:
            // Giving up requires exactly three silent reads in a row before EOT.
            CheckLoader(m_silentInARow == 3 && !m_eotSent && !m_cancelled,
                        "an upload given up without three silent sends");
            break;
        case XmodemAnswer::Refused:
            // After EOT, a refusal must be the loader's CAN; before EOT, the upload must have
            // cancelled after a refusing byte.
            CheckLoader(m_eotSent ? m_lastAnswer == kCan : m_cancelled && Refusing(m_lastAnswer),
                        "an upload refused without a refusal");
            break;
        case XmodemAnswer::Aborted:
            CheckLoader(Aborted(), "an upload stopped that the person did not stop");
            // A stop in mid-transfer must send the cancel, unless no frame went out or every block
            // was already taken.
            CheckLoader(!m_frameSent || m_eotSent || m_cancelled || m_accepted == BlockCount(),
                        "blocks stopped without the cancel");
            break;
        }
    }

private:
    // Integer division suffices here, because the image is always whole blocks.
    int BlockCount() const { return static_cast<int>(m_image.size() / kXmodemBlockSize); }
    bool Aborted() const { return m_at >= m_length; }
    // Any byte other than ACK, NAK or silence, CAN included, counts as a refusal.
    static bool Refusing(BYTE answer) {
        return answer != kAck && answer != kNak && answer != kSilence;
    }

    void CheckFrame(const BYTE* frame) {
        CheckLoader(m_ready && !m_eotSent && !m_cancelled, "a frame outside the transfer");
        CheckLoader(!m_awaiting, "a frame sent before the last one was answered");
        // The frame due is the block after those acknowledged, counted from zero.
        const int block = m_accepted;
        CheckLoader(block < BlockCount(), "a frame past the image");
        if (m_frameSent && block == m_lastBlock)
            CheckLoader(m_lastAnswer == kNak || m_lastAnswer == kSilence,
                        "a block sent again that was not asked for");
        // Block 0 carries number 1 with complement 0xFE, and the checksum is the byte sum modulo
        // 256.
        const BYTE number = static_cast<BYTE>(block + 1);
        const BYTE* data = m_image.data() + static_cast<std::size_t>(block) * kXmodemBlockSize;
        BYTE sum = 0;
        for (DWORD at = 0; at < kXmodemBlockSize; ++at)
            sum = static_cast<BYTE>(sum + data[at]);
        // A frame starts with SOH (0x01), then the number, its complement, the data and the
        // checksum.
        CheckLoader(frame[0] == 0x01 && frame[1] == number &&
                        frame[2] == static_cast<BYTE>(~number) &&
                        std::memcmp(frame + 3, data, kXmodemBlockSize) == 0 &&
                        frame[kXmodemFrameSize - 1] == sum,
                    "a frame that is not its block");
        m_frameSent = true;
        m_awaiting = true;
        m_lastBlock = block;
    }

    const std::vector<BYTE>& m_image;
    const BYTE* m_script;
    std::size_t m_length;
    std::size_t m_at = 0;
    std::size_t m_reads = 0;
    int m_accepted = 0;
    int m_lastBlock = -1;
    int m_silentInARow = 0;
    BYTE m_lastAnswer = 0;
    bool m_ready = false;
    bool m_awaiting = false; // a frame or EOT waits for its answer
    bool m_frameSent = false;
    bool m_eotSent = false;
    bool m_cancelled = false;
};

} // namespace

int FuzzXmodemLoader(const std::uint8_t* data, std::size_t size) {
    // At least one byte must remain for the loader's script after the image byte.
    if (size < 2)
        return 0;
    // The first byte: the image's blocks (one to four) and the pattern of their bytes.
    const int blocks = data[0] % 4 + 1;
    std::vector<BYTE> image(static_cast<std::size_t>(blocks) * kXmodemBlockSize);
    for (std::size_t at = 0; at < image.size(); ++at)
        image[at] = static_cast<BYTE>(at * 7 + data[0]);
    ScriptedLoader loader(image, data + 1, size - 1);
    // The result is checked against the state the loader kept while answering.
    loader.CheckResult(SendXmodemImage(loader, image));
    return 0;
}

} // namespace vsp::fuzz
