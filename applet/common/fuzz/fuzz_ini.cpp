/*
 * Feeds one INI file to the INI exchange for two kinds of settings: an object built from a
 * description text, and a class whose Exchange names each value. It then checks what a round trip
 * keeps. The input is written to a file and loaded into both objects, each object stores to a
 * second file, and fresh objects load that file. Their descriptions must then match, and the
 * copy's skip string must be empty. Every broken check prints its reason and aborts.
 */
#include "applet/common/fuzz/fuzz_entries.h"

#include "applet/common/byte_buffer.h"
#include "applet/common/config_ex.h"
#include "applet/common/ini_exchange.h"
#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace vsp::fuzz {
namespace {

// A description with every type, a group and an item that INI exchanges skip.
constexpr char kDescription[] = "T=BYTE;I=b;\n"
                                "T=CHAR;I=c;\n"
                                "T=WORD;I=w;\n"
                                "T=SHORT;I=h;\n"
                                "T=DWORD;I=d;\n"
                                "T=LONG;I=l;\n"
                                "T=INT;I=i;\n"
                                "T=STRING;I=s;\n"
                                "T=BINARY;I=x;\n"
                                "T=GROUP;I=g;\n"
                                "T=STRING;I=skip;F=*;\n";

// A hand-written settings class: root values, then a group of the base section.
class CFuzzSettings : public CConfig {
public:
    // One method serves both loading and storing, so both directions walk the same names in the
    // same order.
    void Exchange(CConfigExchange* exchange) override {
        CFX_Word(exchange, "Word", &m_word);
        CFX_DWord(exchange, "Address", &m_address, CFG_IPADDR);
        CFX_Int(exchange, "Int", &m_int);
        // Follows the Int exchange with the bounds -5 and 5 for the same member.
        CFV_MinMax(exchange, &m_int, -5, 5);
        CFX_String(exchange, "Text", &m_text);
        CFX_Binary(exchange, "Bytes", &m_bytes);
        // Storing creates the group, but loading opens it only when its section holds a key, so a
        // file without one leaves m_hex and m_inner as they were.
        if (exchange->OpenGroup("Group", exchange->IsStoring())) {
            CFX_DWord(exchange, "Hex", &m_hex, CFG_HEX);
            CFX_String(exchange, "Inner", &m_inner);
            // With the INI exchange a null name makes the base section current again, so any later
            // value would land at the root.
            exchange->OpenGroup(nullptr, TRUE);
        }
    }

    // Binary contents show only as their length, so two objects can be compared as one string.
    std::string Describe() const {
        CString text;
        text.Format("%u|%u|%d|%s|%u|%u|%s|", m_word, m_address, m_int, static_cast<LPCSTR>(m_text),
                    m_bytes.Length(), m_hex, static_cast<LPCSTR>(m_inner));
        return std::string(text);
    }

private:
    WORD m_word = 0;
    DWORD m_address = 0;
    int m_int = 0;
    CString m_text;
    CByteBuffer m_bytes;
    DWORD m_hex = 0;
    CString m_inner;
};

std::string Describe(const CConfigEx& settings) {
    std::string text;
    for (const auto& item : settings.GetItems()) {
        // Items whose GetValue is null add nothing to the text.
        if (item->GetValue() != nullptr)
            text += std::string(item->GetValue()->ToString()) + "|";
    }
    return text;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings INI fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

int FuzzIniReader(const std::uint8_t* data, std::size_t size) {
    // Bare names are files of the machine's Windows folder.
    std::ofstream(Machine::Get().WindowsFolder() / "fuzz.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    CConfigEx described;
    Check(described.LoadText(kDescription, nullptr) == TRUE, "the description does not load");
    CFuzzSettings written;
    // Each profile call reads the whole file, so one load per object; the input's length picks
    // the fail flag.
    BOOL fail = size % 2 == 1 ? TRUE : FALSE;
    // The results are not checked: a malformed input may fail these loads, and only the values
    // they leave behind matter.
    described.ExchangeIni(FALSE, "fuzz.ini", "main", fail);
    written.ExchangeIni(FALSE, "fuzz.ini", "main", fail);

    // Whatever was read, a store and a load give the same values back.
    Check(described.ExchangeIni(TRUE, "fuzz-copy.ini", "main", TRUE) == TRUE, "a store failed");
    Check(written.ExchangeIni(TRUE, "fuzz-copy.ini", "main", TRUE) == TRUE, "a store failed");
    // These are fresh objects, so their values come only from their defaults and fuzz-copy.ini.
    CConfigEx describedCopy;
    describedCopy.LoadText(kDescription, nullptr);
    CFuzzSettings writtenCopy;
    Check(describedCopy.ExchangeIni(FALSE, "fuzz-copy.ini", "main", TRUE) == TRUE, "a load failed");
    Check(writtenCopy.ExchangeIni(FALSE, "fuzz-copy.ini", "main", TRUE) == TRUE, "a load failed");
    CString skipped = describedCopy.GetString("skip", "?");
    Check(skipped.IsEmpty(), "an item marked * went through an INI file");
    Check(Describe(described) == Describe(describedCopy), "described values changed in a file");
    Check(written.Describe() == writtenCopy.Describe(), "hand-written values changed in a file");
    return 0;
}

} // namespace vsp::fuzz
