// .reg text, as a registry editor exports and imports it: the header line, [KEY] sections,
// "name"=data lines with \\ and \" escapes, @ for the default value, dword:, hex: and hex(n):
// data (text types as UTF-16LE bytes), lines continued by a trailing backslash, and the
// deletions [-KEY] and "name"=- .

#include "platform/base/printable.h"
#include "platform/base/text.h"
#include "platform/registry/key.h"
#include "platform/registry/text_lines.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace vsp {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
// Hex data wraps before this column, as the editor's output does.
constexpr size_t kWrapColumn = 76;

// Text helpers ----------------------------------------------------------------------------------

std::string EscapeQuoted(std::u16string_view text) {
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The text of a REG_SZ value when writing it as "text" gives back exactly its bytes.
std::optional<std::u16string> QuotableString(ULONG type, std::span<const UCHAR> data) {
    if (type != REG_SZ || data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    std::u16string text;
    text.reserve(data.size() / 2);
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    if (text.find(u'\0') != text.size() - 1)
        return std::nullopt; // no terminator where expected, or a NUL inside
    text.pop_back();
    // Line breaks would not survive the line format; other control characters are kept out of
    // the text so that an export shown on a terminal cannot drive it.
    if (!IsStorableName(text) || Utf16(Utf8(text)) != text)
        return std::nullopt; // as hex(1) bytes instead
    return text;
}

void AppendValueLine(std::string& out, std::u16string_view name, ULONG type,
                     std::span<const UCHAR> data) {
    std::string line = name.empty() ? "@" : EscapeQuoted(name);
    line += "=";
    if (std::optional<std::u16string> text = QuotableString(type, data)) {
        out += line + EscapeQuoted(*text) + "\n";
        return;
    }
    if (type == REG_DWORD && data.size() == 4) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02x%02x%02x%02x", data[3], data[2], data[1],
                      data[0]);
        out += line + "dword:" + digits + "\n";
        return;
    }
    if (type == REG_BINARY) {
        line += "hex:";
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
        line += prefix;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        line += byte;
        if (i + 1 < data.size()) {
            line += ",";
            if (line.size() >= kWrapColumn) {
                out += line + "\\\n";
                line = "  ";
            }
        }
    }
    out += line + "\n";
}

// Parsing ---------------------------------------------------------------------------------------

// A piece of the input for a message: at most 60 characters, so that a huge line does not make
// a huge message, with its control characters escaped: a NUL would end the message there, and
// an escape sequence would reach the terminal that shows it.
std::string Excerpt(std::string_view text) {
    constexpr size_t kExcerptLength = 60;
    if (text.size() <= kExcerptLength)
        return Printable(text);
    size_t cut = kExcerptLength;
    while (cut > 0 && (static_cast<UCHAR>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return Printable(text.substr(0, cut)) + "...";
}

// 0 to 15, or -1 for a character that is not a hexadecimal digit.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Levels from the registry's root to the key a root name stands for.
size_t RootDepth(std::u16string_view root) {
    if (EqualsIgnoringCase(root, u"HKEY_CURRENT_USER") || EqualsIgnoringCase(root, u"HKCU"))
        return 2; // \REGISTRY\USER\.DEFAULT
    if (EqualsIgnoringCase(root, u"HKEY_CLASSES_ROOT") || EqualsIgnoringCase(root, u"HKCR"))
        return 3; // \REGISTRY\MACHINE\SOFTWARE\Classes
    return 1;
}

class Parser {
public:
    Parser(const std::string& sourceName, size_t budget)
        : m_sourceName(sourceName), m_budget(budget) {}

    [[noreturn]] void Fail(size_t line, const std::string& message) const {
        throw RegistryFileError(m_sourceName + ":" + std::to_string(line) + ": " + message);
    }

    ParsedRegistryText Parse(std::string_view text);
    // UTF-16LE text after its byte-order mark, as UTF-8. A damaged text (half a character at
    // the end, a surrogate without its pair) fails with the line it is on, as any other damage
    // does, rather than being mended into something the file did not say.
    std::string DecodeUtf16(std::string_view bytes) const;
    [[noreturn]] void FailValueTooLarge() const {
        Fail(m_line, "the value's data is larger than the registry allows (" +
                         std::to_string(kMaxValueDataSize) + " bytes)");
    }

private:
    void ParseSection(std::string_view line);
    void ParseValue(std::string_view line);
    // A quoted string at the start of `text`, consumed.
    std::u16string ParseQuoted(std::string_view& text);
    std::vector<UCHAR> ParseHex(std::string_view text);
    std::u16string Decode(std::string_view text) {
        std::u16string result;
        if (!DecodeUtf8(text, result))
            Fail(m_line, "the text is not valid UTF-8");
        return result;
    }
    // Counts what the text adds; refused once it passes what the registry may still take.
    void Add(size_t cost);

    const std::string& m_sourceName;
    size_t m_budget;
    size_t m_line = 0;
    ParsedRegistryText m_parsed;
    bool m_inSection = false;
    bool m_deletedSection = false; // values below [-KEY] are ignored, as the editor does
    // The folded components of the section before, whose keys are counted already.
    std::vector<std::u16string> m_previousKey;
};

void Parser::Add(size_t cost) {
    m_parsed.cost += cost;
    if (m_parsed.cost > m_budget)
        Fail(m_line, "the registry would grow past " + std::to_string(kMaxRegistrySize >> 20) +
                         " MB, more than it may hold (each key and value counted with its name, "
                         "its data and " +
                         std::to_string(kValueCellSize) + " to " + std::to_string(kKeyCellSize) +
                         " bytes of its own)");
}

ParsedRegistryText Parser::Parse(std::string_view text) {
    std::string converted;
    if (text.starts_with("\xFF\xFE")) {
        // UTF-16LE, as the editor itself writes its files.
        converted = DecodeUtf16(text.substr(2));
        text = converted;
    } else if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }

    // A step a line at most: room for them all at once, rather than copies of a growing list.
    m_parsed.operations.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
                                1);
    bool sawHeader = false;
    size_t position = 0;
    size_t physicalLine = 0;
    while (position < text.size()) {
        // Gather one logical line: a value line ending in a backslash goes on.
        std::string logical;
        size_t firstLine = physicalLine + 1;
        while (position < text.size()) {
            size_t end = text.find('\n', position);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view piece = TrimLine(text.substr(position, end - position));
            position = end + 1;
            ++physicalLine;
            if (!logical.empty() || !piece.starts_with("[")) {
                if (piece.ends_with("\\") && !piece.starts_with(";")) {
                    logical += piece.substr(0, piece.size() - 1);
                    continue;
                }
            }
            logical += piece;
            break;
        }
        m_line = firstLine;
        std::string_view line = TrimLine(logical);
        if (line.empty() || line.starts_with(";"))
            continue;
        if (!sawHeader) {
            if (line != kHeader && line != kOldHeader)
                Fail(m_line, "not a registry file: the first line must be \"" +
                                 std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }
        if (line.starts_with("["))
            ParseSection(line);
        else
            ParseValue(line);
    }
    if (!sawHeader)
        Fail(1, "not a registry file: the file is empty");
    return std::move(m_parsed);
}

std::string Parser::DecodeUtf16(std::string_view bytes) const {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    size_t line = 1;
    auto unit = [&bytes](size_t at) {
        return static_cast<char16_t>(static_cast<UCHAR>(bytes[at]) |
                                     static_cast<UCHAR>(bytes[at + 1]) << 8);
    };
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char16_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            wide.push_back(c);
            wide.push_back(unit(at + 2));
            at += 2;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
            Fail(line, std::string("the UTF-16 text holds half of a surrogate pair (0x") + code +
                           ") without its other half");
        }
        if (c == u'\n')
            ++line;
        wide.push_back(c);
    }
    if (bytes.size() % 2 != 0)
        Fail(line, "the UTF-16 text ends in half a character (an odd number of bytes)");
    return Utf8(wide);
}

void Parser::ParseSection(std::string_view line) {
    if (!line.ends_with("]"))
        Fail(m_line, "a section must end with ']'");
    std::string_view inner = line.substr(1, line.size() - 2);
    bool deletion = inner.starts_with("-");
    if (deletion)
        inner.remove_prefix(1);
    std::u16string path = Decode(inner);
    size_t separator = path.find(u'\\');
    std::u16string_view root = std::u16string_view(path).substr(0, separator);
    static constexpr const char16_t* kRoots[] = {
        u"HKEY_LOCAL_MACHINE", u"HKLM", u"HKEY_USERS",        u"HKU",
        u"HKEY_CURRENT_USER",  u"HKCU", u"HKEY_CLASSES_ROOT", u"HKCR"};
    bool known = false;
    for (const char16_t* name : kRoots)
        known = known || EqualsIgnoringCase(root, name);
    if (!known)
        Fail(m_line, "unknown root key \"" + Excerpt(Utf8(root)) + "\"");
    // The keys of a section are counted as new but for those the section before named too:
    // an exported tree, whose sections follow each other depth first, counts each key once.
    std::vector<std::u16string> components{FoldName(root)};
    if (separator != std::u16string::npos) {
        std::u16string_view rest = std::u16string_view(path).substr(separator + 1);
        size_t depth = RootDepth(root);
        while (true) {
            size_t next = rest.find(u'\\');
            std::u16string_view component = rest.substr(0, next);
            if (component.empty() || component.size() > kMaxKeyNameLength ||
                !IsStorableName(component))
                Fail(m_line, "invalid key name \"" + Excerpt(Utf8(component)) +
                                 "\" (1 to 255 characters, no control characters)");
            if (++depth > kMaxKeyDepth)
                Fail(m_line, "the key lies more than " + std::to_string(kMaxKeyDepth) +
                                 " levels deep, deeper than the registry allows");
            components.push_back(FoldName(component));
            if (next == std::u16string_view::npos)
                break;
            rest.remove_prefix(next + 1);
        }
    } else if (deletion) {
        Fail(m_line, "a root key cannot be deleted");
    }
    if (deletion) {
        // A key made again after its deletion is new again.
        m_previousKey.clear();
    } else {
        size_t shared = 0;
        while (shared < components.size() && shared < m_previousKey.size() &&
               components[shared] == m_previousKey[shared])
            ++shared;
        for (size_t i = std::max<size_t>(shared, 1); i < components.size(); ++i)
            Add(KeyCost(components[i]));
        m_previousKey = std::move(components);
    }
    m_inSection = true;
    m_deletedSection = deletion;
    RegistryOperation operation;
    operation.kind =
        deletion ? RegistryOperation::Kind::DeleteKey : RegistryOperation::Kind::CreateKey;
    operation.section = static_cast<std::uint32_t>(m_parsed.sections.size());
    m_parsed.sections.push_back({std::move(path), 0});
    m_parsed.operations.push_back(std::move(operation));
}

std::u16string Parser::ParseQuoted(std::string_view& text) {
    std::string raw;
    size_t i = 1; // past the opening quote
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                Fail(m_line, "a backslash in a quoted text must be doubled (\\\\) or escape a "
                             "quote (\\\")");
            ++i;
        }
        raw.push_back(text[i]);
    }
    if (i >= text.size())
        Fail(m_line, "a quoted text has no closing quote");
    text.remove_prefix(i + 1);
    return Decode(raw);
}

std::vector<UCHAR> Parser::ParseHex(std::string_view text) {
    std::vector<UCHAR> bytes;
    text = TrimLine(text);
    if (text.empty())
        return bytes;
    while (true) {
        if (bytes.size() == kMaxValueDataSize)
            FailValueTooLarge();
        size_t comma = text.find(',');
        std::string_view token = TrimLine(text.substr(0, comma));
        UCHAR byte = 0;
        bool valid = !token.empty() && token.size() <= 2;
        for (size_t i = 0; valid && i < token.size(); ++i) {
            int digit = HexDigitValue(token[i]);
            valid = digit >= 0;
            byte = static_cast<UCHAR>(byte << 4 | digit);
        }
        if (!valid)
            Fail(m_line, "\"" + Excerpt(token) + "\" is not a hexadecimal byte");
        bytes.push_back(byte);
        if (comma == std::string_view::npos)
            return bytes;
        text.remove_prefix(comma + 1);
    }
}

void Parser::ParseValue(std::string_view line) {
    if (!m_inSection)
        Fail(m_line, "a value line comes before any [KEY] section");
    RegistryOperation operation;
    std::u16string name;
    if (line.starts_with("@")) {
        line.remove_prefix(1);
    } else if (line.starts_with("\"")) {
        name = ParseQuoted(line);
        if (name.size() > kMaxValueNameLength || !IsStorableName(name))
            Fail(m_line, "invalid value name (at most 16383 characters, no control characters)");
    } else {
        Fail(m_line, "a value line must start with \"name\" or @");
    }
    line = TrimLine(line);
    if (!line.starts_with("="))
        Fail(m_line, "'=' expected after the value name");
    line = TrimLine(line.substr(1));

    RegistryValue value;
    if (line == "-") {
        operation.kind = RegistryOperation::Kind::DeleteValue;
    } else if (line.starts_with("\"")) {
        std::u16string text = ParseQuoted(line);
        if (!TrimLine(line).empty())
            Fail(m_line, "unexpected text after the closing quote");
        if ((text.size() + 1) * 2 > kMaxValueDataSize)
            FailValueTooLarge();
        operation.kind = RegistryOperation::Kind::SetValue;
        value = RegistryValue::String(text);
    } else if (line.starts_with("dword:")) {
        std::string_view digits = TrimLine(line.substr(6));
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
            Fail(m_line, "dword: needs 1 to 8 hexadecimal digits");
        operation.kind = RegistryOperation::Kind::SetValue;
        value =
            RegistryValue::Dword(static_cast<ULONG>(std::stoul(std::string(digits), nullptr, 16)));
    } else if (line.starts_with("hex")) {
        line.remove_prefix(3);
        ULONG type = REG_BINARY;
        if (line.starts_with("(")) {
            size_t close = line.find(')');
            std::string_view digits =
                close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
                Fail(m_line, "hex(n): needs a hexadecimal type number");
            type = static_cast<ULONG>(std::stoul(std::string(digits), nullptr, 16));
            line.remove_prefix(close + 1);
        }
        if (!line.starts_with(":"))
            Fail(m_line, "':' expected after hex");
        operation.kind = RegistryOperation::Kind::SetValue;
        value.type = type;
        value.data = ParseHex(line.substr(1));
    } else {
        Fail(m_line, "unknown value data \"" + Excerpt(line.substr(0, 20)) + "\"");
    }
    if (m_deletedSection)
        return;
    operation.value = StoredValue(name, value.type, value.data);
    if (operation.kind == RegistryOperation::Kind::SetValue) {
        if (++m_parsed.sections.back().valuesSet > kMaxValuesPerKey)
            Fail(m_line, "the key holds more than " + std::to_string(kMaxValuesPerKey) +
                             " values, more than the registry allows in one key");
        Add(operation.value.Cost());
    }
    m_parsed.operations.push_back(std::move(operation));
}

} // namespace

// UTF-8 ---------------------------------------------------------------------------------------

bool DecodeUtf8(std::string_view text, std::u16string& result) {
    result.clear();
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<UCHAR>(text[i]);
        char32_t code;
        size_t length;
        if (byte < 0x80) {
            code = byte;
            length = 1;
        } else if ((byte & 0xE0) == 0xC0) {
            code = byte & 0x1F;
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            code = byte & 0x0F;
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            code = byte & 0x07;
            length = 4;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<UCHAR>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

// Registry members ------------------------------------------------------------------------------

ParsedRegistryText Registry::ParseText(std::string_view text, const std::string& sourceName,
                                       size_t budget) {
    return Parser(sourceName, budget).Parse(text);
}

void Registry::CheckLimitsLocked(const ParsedRegistryText& parsed, const std::string& sourceName) {
    // The tree may have grown since the text was counted against it.
    if (m_size + parsed.cost > kMaxRegistrySize)
        throw RegistryFileError(sourceName + ": the registry would grow past " +
                                std::to_string(kMaxRegistrySize >> 20) +
                                " MB, more than it may hold");
    // The values each key would hold: what it holds now and every value the text sets in it,
    // over all the sections that name it.
    std::unordered_map<const Key*, size_t> existing;
    // Keys still to be made, by their root and their folded path below it (a root has names).
    std::map<std::pair<const Key*, std::u16string>, size_t> made;
    for (const RegistryOperation& operation : parsed.operations) {
        if (operation.kind != RegistryOperation::Kind::CreateKey)
            continue;
        const ParsedRegistryText::Section& section = parsed.sections[operation.section];
        if (section.valuesSet == 0)
            continue;
        std::u16string_view path = section.keyPath;
        KeyPtr root = ResolveRootLocked(path, false);
        KeyPtr key;
        size_t count = 0;
        if (root && OpenLocked(root, path, key) == RegistryStatus::Success) {
            size_t& set = existing[key.get()];
            set += section.valuesSet;
            count = key->Values().size() + set;
        } else {
            count = made[{root.get(), FoldName(path)}] += section.valuesSet;
        }
        if (count > kMaxValuesPerKey)
            throw RegistryFileError(sourceName + ": the key " + Printable(Utf8(section.keyPath)) +
                                    " would hold more than " + std::to_string(kMaxValuesPerKey) +
                                    " values, more than the registry allows in one key");
    }
}

void Registry::ApplyLocked(ParsedRegistryText& parsed) {
    KeyPtr current;
    for (RegistryOperation& operation : parsed.operations) {
        std::u16string_view path;
        if (operation.kind == RegistryOperation::Kind::CreateKey ||
            operation.kind == RegistryOperation::Kind::DeleteKey)
            path = parsed.sections[operation.section].keyPath;
        switch (operation.kind) {
        case RegistryOperation::Kind::CreateKey: {
            KeyPtr root = ResolveRootLocked(path, true);
            // Checked while parsing and against the limits: creating cannot fail.
            CreateLocked(root, path, current, nullptr, REG_OPTION_NON_VOLATILE,
                         Intermediates::Create, SizeCheck::Waived);
            break;
        }
        case RegistryOperation::Kind::DeleteKey: {
            KeyPtr root = ResolveRootLocked(path, true);
            KeyPtr key;
            if (OpenLocked(root, path, key) == RegistryStatus::Success && key->parent != nullptr &&
                key->parent != m_root.get())
                m_size -= RemoveKey(*key);
            current.reset();
            break;
        }
        case RegistryOperation::Kind::SetValue: {
            size_t before = current->ValuesCost();
            current->SetValue(std::move(operation.value));
            m_size = m_size - before + current->ValuesCost();
            break;
        }
        case RegistryOperation::Kind::DeleteValue: {
            size_t before = current->ValuesCost();
            current->EraseValue(operation.value.Name());
            m_size = m_size - before + current->ValuesCost();
            break;
        }
        }
    }
}

void Registry::Import(std::string_view text, const std::string& sourceName) {
    size_t budget = 0;
    {
        std::lock_guard lock(m_lock);
        budget = kMaxRegistrySize - std::min(m_size, kMaxRegistrySize);
    }
    ParsedRegistryText parsed = ParseText(text, sourceName, budget);
    std::lock_guard lock(m_lock);
    CheckLimitsLocked(parsed, sourceName);
    ApplyLocked(parsed);
}

void Registry::ExportLocked(const KeyPtr& top, ExportScope scope, std::string& out) const {
    // Depth first in name order, with a stack of its own instead of recursion; the editor path
    // grows and shrinks with the stack, so each section costs the length of its own path.
    struct Level {
        const Key* key;
        Key::SubkeyMap::const_iterator next; // the next subkey to visit
        size_t pathLength;                   // of this key's path
    };
    std::vector<Level> stack;
    std::string path = Utf8(EditorPathLocked(*top));
    auto visit = [&](const Key& key) {
        if (scope == ExportScope::PersistentOnly && key.isVolatile)
            return;
        bool isHive = key.parent == m_root.get();
        if (!isHive || !key.Values().empty() || key.Subkeys().empty()) {
            out += "[";
            out += path;
            out += "]\n";
            for (const StoredValue& entry : key.Values())
                AppendValueLine(out, entry.Name(), entry.Type(), entry.Data());
            out += "\n";
        }
        stack.push_back({&key, key.Subkeys().begin(), path.size()});
    };
    visit(*top);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.key->Subkeys().end()) {
            stack.pop_back();
            continue;
        }
        const Key& child = *level.next->second;
        ++level.next;
        path.resize(level.pathLength);
        path += '\\';
        path += Utf8(child.name);
        visit(child); // may grow the stack: `level` is not used after this
    }
}

std::string Registry::Export(const KeyPtr& key, ExportScope scope) const {
    std::lock_guard lock(m_lock);
    std::string out = std::string(kHeader) + "\n\n";
    if (key && key != m_root) {
        if (!key->deleted)
            ExportLocked(key, scope, out);
    } else {
        ExportLocked(m_machine, scope, out);
        ExportLocked(m_users, scope, out);
    }
    return out;
}

} // namespace vsp
