/*
 * Parses INF text in two passes. First, each line is trimmed, filed under the section opened
 * before it and split by SplitLine into a key and raw fields, while [Strings] lines fill a token
 * table. Then every key and field goes through %token% substitution against that table, and the
 * result is stored in m_sections. Because the table is complete before any substitution, a token
 * may be used above the [Strings] section that defines it. Section, Value and Values compare names
 * and keys without regard to case and scan in file order.
 */
#include "platform/win32/inf_file.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace vsp {

namespace {

// Checked on the file's size before reading in Load, and again on the text in Parse.
constexpr size_t kMaximumFile = 1024 * 1024;
constexpr size_t kMaximumLine = 4096;
constexpr size_t kMaximumFields = 64;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Strips spaces, tabs and carriage returns, so CRLF lines lose their '\r'. A text that is all
// blanks gives an empty string.
std::string Trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// A raw field: its text and whether it was quoted (quoted texts keep their blanks).
struct RawField {
    std::string text;
    bool quoted = false;
};

// Splits a line (comment removed) into its key and fields; false for an unterminated quote.
bool SplitLine(std::string_view line, std::string* key, std::vector<RawField>* fields) {
    // current collects the field being read; it is pushed by finish at each comma and at the end
    // of the line.
    RawField current;
    bool inQuotes = false;
    bool sawEquals = false;
    // Only unquoted fields are trimmed, so "\" a \"" keeps its blanks while " a " becomes "a".
    auto finish = [&] {
        if (!current.quoted)
            current.text = Trim(current.text);
        fields->push_back(std::move(current));
        current = RawField();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inQuotes) {
            if (c == '"') {
                // Inside quotes a doubled quote gives one quote: "a""b" reads as a"b.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    current.text.push_back('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                current.text.push_back(c);
            }
            continue;
        }
        // A ';' ends the line only outside quotes; inside them it is kept as text.
        if (c == ';')
            break;
        if (c == '"') {
            inQuotes = true;
            // Blanks before an opening quote are dropped, but earlier text stays: ab "c d" gives
            // the field "abc d".
            if (!current.quoted)
                current.text = Trim(current.text);
            current.quoted = true;
            continue;
        }
        // Only the first '=' before any comma splits off the key. "a = b=c" has key a and field
        // "b=c", while "x, a=b" has no key and the fields "x" and "a=b".
        if (c == '=' && !sawEquals && fields->empty()) {
            sawEquals = true;
            *key = Trim(current.text);
            current = RawField();
            continue;
        }
        if (c == ',') {
            finish();
            continue;
        }
        current.text.push_back(c);
    }
    if (inQuotes)
        return false;
    finish();
    // A line such as "Key =" gets no fields rather than one empty field; a quoted "" is kept as an
    // empty field.
    if (fields->size() == 1 && fields->front().text.empty() && !fields->front().quoted)
        fields->clear();
    return true;
}

} // namespace

std::optional<InfFile> InfFile::Load(const std::filesystem::path& hostPath, std::string* error) {
    std::error_code failure;
    auto size = std::filesystem::file_size(hostPath, failure);
    if (failure) {
        *error = "cannot read " + hostPath.string();
        return std::nullopt;
    }
    if (size > kMaximumFile) {
        *error = hostPath.string() + " is larger than 1 MB";
        return std::nullopt;
    }
    std::ifstream in(hostPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(text, error);
}

std::optional<InfFile> InfFile::Parse(std::string_view text, std::string* error) {
    if (text.size() > kMaximumFile) {
        *error = "the file is larger than 1 MB";
        return std::nullopt;
    }
    // The raw lines by section; tokens are replaced once [Strings] is known.
    struct RawLine {
        std::string key;
        std::vector<RawField> fields;
    };
    std::vector<std::pair<std::string, std::vector<RawLine>>> raw;
    std::map<std::string, std::string> strings;
    size_t start = 0;
    int number = 0;
    // The <= lets a last line without '\n' be read. A text ending in '\n' yields one more empty
    // line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // The length is measured before trimming, blanks included.
        if (line.size() > kMaximumLine) {
            *error = "line " + std::to_string(number) + " is too long";
            return std::nullopt;
        }
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        // Text after ']' is ignored: "[A] x" opens section A.
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            if (close == std::string::npos) {
                *error = "line " + std::to_string(number) + ": a section name without ']'";
                return std::nullopt;
            }
            // Each section line adds a new entry, even for a name seen before; Section returns the
            // first entry of a name.
            raw.emplace_back(Trim(std::string_view(trimmed).substr(1, close - 1)),
                             std::vector<RawLine>());
            continue;
        }
        if (raw.empty()) {
            *error = "line " + std::to_string(number) + " stands outside any section";
            return std::nullopt;
        }
        RawLine parsed;
        if (!SplitLine(trimmed, &parsed.key, &parsed.fields) ||
            parsed.fields.size() > kMaximumFields) {
            *error = "line " + std::to_string(number) + " is malformed";
            return std::nullopt;
        }
        // Only the first field of a [Strings] line is kept, under the upper-cased key, and a later
        // line with the same key replaces an earlier one. Values are stored unsubstituted and are
        // inserted as they are.
        if (Upper(raw.back().first) == "STRINGS" && !parsed.key.empty() && !parsed.fields.empty())
            strings[Upper(parsed.key)] = parsed.fields.front().text;
        raw.back().second.push_back(std::move(parsed));
    }
    // Set after [Strings] is read, so these override any [Strings] entry named 10, 11 or 12.
    strings["10"] = "C:\\WINDOWS";
    strings["11"] = "C:\\WINDOWS\\System32";
    strings["12"] = "C:\\WINDOWS\\System32\\drivers";
    auto substitute = [&](const std::string& field) {
        std::string out;
        for (size_t i = 0; i < field.size(); ++i) {
            // A '%' with no later '%' is copied as is. Otherwise the text between the pair is a
            // token: with a=X, "%a%b%" gives "Xb%".
            size_t close = field[i] == '%' ? field.find('%', i + 1) : std::string::npos;
            if (close == std::string::npos) {
                out.push_back(field[i]);
                continue;
            }
            std::string token = field.substr(i + 1, close - i - 1);
            auto found = strings.find(Upper(token));
            // "%%" has an empty token and gives one percent sign; an unknown token such as
            // %Missing% is kept with its percent signs.
            if (token.empty())
                out.push_back('%');
            else if (found != strings.end())
                out += found->second;
            else
                out += field.substr(i, close - i + 1);
            // Scanning resumes after the closing '%', so inserted text is never scanned again.
            i = close;
        }
        return out;
    };
    InfFile file;
    // Keys are substituted as well as fields.
    for (auto& [name, lines] : raw) {
        NamedSection section{name, {}};
        for (RawLine& line : lines) {
            Line result{substitute(line.key), {}};
            for (RawField& field : line.fields)
                result.fields.push_back(substitute(field.text));
            section.lines.push_back(std::move(result));
        }
        file.m_sections.push_back(std::move(section));
    }
    return file;
}

const std::vector<InfFile::Line>* InfFile::Section(std::string_view name) const {
    // Names are compared upper-cased, so [strings] finds [Strings].
    std::string wanted = Upper(name);
    for (const NamedSection& section : m_sections)
        if (Upper(section.name) == wanted)
            return &section.lines;
    return nullptr;
}

std::string InfFile::Value(std::string_view section, std::string_view key) const {
    // The first of all matching lines' fields combined: with "A =" then "A = x", the value of A is
    // "x".
    std::vector<std::string> values = Values(section, key);
    return values.empty() ? std::string() : values.front();
}

std::vector<std::string> InfFile::Values(std::string_view section, std::string_view key) const {
    std::vector<std::string> values;
    const std::vector<Line>* lines = Section(section);
    if (lines == nullptr)
        return values;
    std::string wanted = Upper(key);
    // Fields of every line with the key are joined in file order. Lines without a key have an
    // empty key and match an empty `key`.
    for (const Line& line : *lines)
        if (Upper(line.key) == wanted)
            values.insert(values.end(), line.fields.begin(), line.fields.end());
    return values;
}

} // namespace vsp
