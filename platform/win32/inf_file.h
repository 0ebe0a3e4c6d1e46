#pragma once
// INF files as SetupAPI reads them: sections ("[Name]", names without regard to case) of lines
// "key = field, field, ..." or "field, field, ...". A ';' outside quotes starts a comment;
// "..." quotes a field ("" is a quote inside); %token% is replaced by the [Strings] section's
// value of the token, %10% by the Windows folder, %11% its System32 and %12% its drivers
// folder; %% is a percent sign. Keys and fields are trimmed of blanks.
//
// Bounds: files of at most 1 MB, lines of at most 4096 characters and 64 fields; a file
// beyond them is refused whole.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsp {

class InfFile {
public:
    struct Line {
        std::string key; // empty when the line has none
        std::vector<std::string> fields;
    };

    // Reads the file; null with `error` set when it is missing, too large or malformed.
    static std::optional<InfFile> Load(const std::filesystem::path& hostPath, std::string* error);
    static std::optional<InfFile> Parse(std::string_view text, std::string* error);

    // The lines of a section, or null when the file has none of that name.
    const std::vector<Line>* Section(std::string_view name) const;
    // The first field of the section's line with `key`, or empty.
    std::string Value(std::string_view section, std::string_view key) const;
    // Every field of every line with `key` in the section (e.g. AddReg=a,b and AddReg=c).
    std::vector<std::string> Values(std::string_view section, std::string_view key) const;

private:
    struct NamedSection {
        std::string name;
        std::vector<Line> lines;
    };
    std::vector<NamedSection> m_sections;
};

} // namespace vsp
