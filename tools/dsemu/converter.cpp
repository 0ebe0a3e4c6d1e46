// The converter's settings and the socket-free parts of its behaviour.

#include "tools/dsemu/converter.h"

#include "tools/dsemu/settings.h"

#include <array>
#include <cstdlib>

namespace dsemu {

namespace {

// One numeric setting: its two-letter name, its inclusive range and its factory value as text.
struct ConverterSetting {
    const char* name;
    long minimum;
    long maximum;
    const char* defaultValue;
};

// Numbers; the pass-through text is the only text.
constexpr std::array kConverterSettings{
    ConverterSetting{converter::kBroadcastUdp, 0, 1, "1"},
    ConverterSetting{converter::kDataLogin, 0, 1, "0"},
    ConverterSetting{converter::kConnectionTimeout, 0, 255, "0"},
    ConverterSetting{converter::kAcceptFrom, 0, 1, "0"},
    ConverterSetting{converter::kEdnsServer, 0, 65535, "0"},
    ConverterSetting{converter::kSerialInterface, 0, 2, "0"},
    ConverterSetting{converter::kDtrMode, 0, 1, "0"},
    ConverterSetting{converter::kSoftEntry, 0, 2, "0"},
    ConverterSetting{converter::kFlyPassword, 0, 1, "0"},
    ConverterSetting{converter::kMaxPacketLength, 1, 255, "255"},
    ConverterSetting{converter::kInterCharDelay, 0, 255, "1"},
    ConverterSetting{converter::kStartOnAny, 0, 1, "1"},
    ConverterSetting{converter::kUseStartChar, 0, 1, "0"},
    ConverterSetting{converter::kStartChar, 0, 255, "0"},
    ConverterSetting{converter::kUseStopChar, 0, 1, "0"},
    ConverterSetting{converter::kStopChar, 0, 255, "0"},
    ConverterSetting{converter::kPostCharCount, 0, 255, "0"},
};

// The longest pass-through text accepted.
constexpr std::size_t kMaxPassThroughText = 32;
constexpr std::uint8_t kEscape = 0x1B;

} // namespace

std::map<std::string, std::string> ConverterSettings() {
    std::map<std::string, std::string> settings;
    for (const ConverterSetting& known : kConverterSettings)
        settings[known.name] = known.defaultValue;
    // PT is the only text setting and is not in the numeric table, so it is added here with an
    // empty default.
    settings[converter::kPassThroughText] = "";
    return settings;
}

// PT must be plain text of at most 32 characters. Any other name must parse as a number within its
// row's inclusive range, so ML "0" fails (minimum 1) and ML "255" passes. A name in neither
// returns nullopt, not false.
std::optional<bool> IsValidConverterSetting(const std::string& name, const std::string& value) {
    if (name == converter::kPassThroughText)
        return IsPlainText(value, kMaxPassThroughText);
    for (const ConverterSetting& known : kConverterSettings) {
        if (name != known.name)
            continue;
        std::optional<long> number = ParseNumber(value);
        return number && *number >= known.minimum && *number <= known.maximum;
    }
    return std::nullopt;
}

// The packetiser.

void SerialPacketiser::SetRules(const Rules& rules) {
    m_rules = rules;
    // A zero length is raised to 1, the ML minimum, so every byte still ends up in some packet.
    if (m_rules.maxLength == 0)
        m_rules.maxLength = 1;
    // Any packet still open under the old rules is dropped.
    Reset();
}

void SerialPacketiser::Reset() {
    m_open = false;
    m_packet.clear();
    m_postLeft.reset();
}

std::vector<std::vector<std::uint8_t>>
SerialPacketiser::Feed(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::vector<std::uint8_t>> packets;
    // The packet is moved out and the state reset, so the next byte must pass the start test
    // again.
    auto finish = [&] {
        packets.push_back(std::move(m_packet));
        Reset();
    };
    for (std::uint8_t byte : bytes) {
        if (!m_open) {
            // A byte opens a packet unless SA is off, UA is on and the byte is not the start
            // character; the start character itself is kept in the packet.
            bool starts = m_rules.startOnAny || !m_rules.useStartChar || byte == m_rules.startChar;
            if (!starts)
                continue; // bytes before the start character are dropped
            m_open = true;
        }
        m_packet.push_back(byte);
        // Once a stop character has armed the count, further stop characters do not re-arm it.
        // With PC = 2, the stop byte sets 2, the next two bytes bring it to 0, and the packet ends
        // with the stop byte plus two more.
        if (m_postLeft) {
            if (*m_postLeft > 0)
                --*m_postLeft;
        } else if (m_rules.useStopChar && byte == m_rules.stopChar) {
            m_postLeft = m_rules.postCount;
        }
        // A stop count of 0 ends the packet on the stop byte itself. With ML = 4 and ten bytes
        // under SA, two packets of four are returned and two bytes stay open.
        if ((m_postLeft && *m_postLeft == 0) || m_packet.size() >= m_rules.maxLength)
            finish();
    }
    return packets;
}

std::vector<std::uint8_t> SerialPacketiser::Flush() {
    // Flush returns an empty vector when nothing is open.
    std::vector<std::uint8_t> packet = std::move(m_packet);
    Reset();
    return packet;
}

// The data login.

void DataLogin::Start(const std::string& password) {
    m_password = password;
    m_typed.clear();
    // An empty password skips the login.
    m_outcome = password.empty() ? Outcome::Open : Outcome::Waiting;
}

DataLogin::Outcome DataLogin::Feed(const std::vector<std::uint8_t>& bytes,
                                   std::vector<std::uint8_t>& data) {
    data.clear();
    std::size_t at = 0;
    // The loop ends at the first byte after the outcome leaves Waiting, so `at` then points just
    // past the CR.
    for (; m_outcome == Outcome::Waiting && at < bytes.size(); ++at) {
        char c = static_cast<char>(bytes[at]);
        if (c == '\r') {
            m_outcome = m_typed == m_password ? Outcome::Open : Outcome::Refused;
            m_typed.clear();
        } else if (m_typed.size() > m_password.size()) {
            m_outcome = Outcome::Refused; // longer than any right answer
        } else {
            m_typed += c;
        }
    }
    // Bytes after the CR pass in the same call: "ab\rhi" gives data "hi". Once Open, every later
    // call passes all its bytes. Refused stays Refused with data empty.
    if (m_outcome == Outcome::Open)
        data.assign(bytes.begin() + static_cast<long>(at), bytes.end());
    return m_outcome;
}

// The soft entry.

void SoftEntry::SetType(int type) {
    m_type = type;
    m_run = 0;
}

bool SoftEntry::Feed(const std::vector<std::uint8_t>& bytes) {
    // Any type other than 1 or 2 disables the soft entry.
    if (m_type != 1 && m_type != 2)
        return false;
    std::uint8_t mark = m_type == 1 ? '+' : kEscape;
    for (std::uint8_t byte : bytes) {
        // The run persists across calls, so "++" followed by "+x" completes on the third "+". Any
        // other byte restarts the count.
        m_run = byte == mark ? m_run + 1 : 0;
        if (m_run == 3) {
            m_run = 0;
            // The remaining bytes of this call are not examined, and the run starts over.
            return true;
        }
    }
    return false;
}

} // namespace dsemu
