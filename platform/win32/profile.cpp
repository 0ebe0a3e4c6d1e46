// Profile (INI) files on real files.

#include "platform/win32/profile.h"

#include "platform/base/host_file.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/text_lines.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/last_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vsp::TrimLine;

// Orders every profile call of the process (see the header).
std::mutex g_profileLock;

bool EqualNames(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool HasLineBreak(LPCSTR text) {
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

// The section name of a header line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = TrimLine(line);
    if (!line.starts_with('['))
        return std::nullopt;
    size_t close = line.find(']');
    return TrimLine(
        line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
    line = TrimLine(line);
    if (line.empty() || line.starts_with(';') || line.starts_with('['))
        return std::nullopt;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{TrimLine(line.substr(0, equals)), TrimLine(line.substr(equals + 1))};
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// One INI file as lines (without their line ends).
class IniFile {
public:
    explicit IniFile(LPCSTR name) : m_path(PathOf(name)) {
        vsp::HostFile file = vsp::ReadHostFile(m_path, vsp::kMaxProfileFileSize);
        if (!file.Read()) {
            m_readError = ReadErrorOf(file.status);
            return;
        }
        m_exists = true;
        std::string& text = file.content;
        // Text in UTF-16 (with its byte-order mark, or NUL bytes between the characters) is
        // not read as lines: writing to it would append text of another encoding.
        if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
            text.find('\0') != std::string::npos) {
            m_readError = ERROR_INVALID_DATA;
            return;
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_lines.push_back(std::move(line));
            start = end + 1;
        }
    }

    bool Exists() const { return m_exists; }
    bool Valid() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }
    // ERROR_SUCCESS, or why an existing file cannot be read: not a regular file, too large, or
    // not text in one-byte characters.
    DWORD ReadError() const { return m_readError; }
    // The lines to change: the section index goes, since it would no longer fit them.
    std::vector<std::string>& Lines() {
        m_sections.clear();
        return m_lines;
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

    // For a file that is only read from now on: its sections found by name at once, so that a
    // reader asking for key after key of a large file does not walk its lines each time.
    void IndexSections() {
        m_sections.clear();
        size_t open = std::string::npos;
        std::string openName;
        for (size_t i = 0; i <= m_lines.size(); ++i) {
            std::optional<std::string_view> name =
                i < m_lines.size() ? SectionOf(m_lines[i]) : std::optional<std::string_view>("");
            if (!name)
                continue;
            if (open != std::string::npos)
                m_sections.try_emplace(openName, open, i); // the first of a name is the one
            open = i;
            openName = Folded(*name);
        }
        m_indexed = true;
    }

    // The header line of the section, or npos; `end` is where the section's lines end.
    size_t FindSection(std::string_view section, size_t* end = nullptr) const {
        if (m_indexed && !m_sections.empty()) {
            auto found = m_sections.find(Folded(section));
            if (found == m_sections.end())
                return std::string::npos;
            if (end != nullptr)
                *end = found->second.second;
            return found->second.first;
        }
        for (size_t i = 0; i < m_lines.size(); ++i) {
            std::optional<std::string_view> name = SectionOf(m_lines[i]);
            if (name && EqualNames(*name, section)) {
                if (end != nullptr) {
                    size_t next = i + 1;
                    while (next < m_lines.size() && !SectionOf(m_lines[next]))
                        ++next;
                    *end = next;
                }
                return i;
            }
        }
        return std::string::npos;
    }

    // The line of the key in the section, or npos.
    size_t FindKey(std::string_view section, std::string_view key) const {
        size_t end = 0;
        size_t header = FindSection(section, &end);
        if (header == std::string::npos)
            return std::string::npos;
        for (size_t i = header + 1; i < end; ++i) {
            std::optional<KeyLine> line = KeyOf(m_lines[i]);
            if (line && EqualNames(line->key, key))
                return i;
        }
        return std::string::npos;
    }

    std::optional<std::string> Value(std::string_view section, std::string_view key) const {
        size_t line = FindKey(section, key);
        if (line == std::string::npos)
            return std::nullopt;
        return std::string(Unquoted(KeyOf(m_lines[line])->value));
    }

    // Appends a section at the end; returns the index after its header.
    size_t AppendSection(std::string_view section) {
        if (!m_lines.empty() && !TrimLine(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(section) + "]");
        return m_lines.size();
    }

    // Where a new key of the section goes: after its last line that is not blank.
    size_t InsertionPoint(size_t header, size_t end) const {
        while (end > header + 1 && TrimLine(m_lines[end - 1]).empty())
            --end;
        return end;
    }

    // Writes the file atomically; false with the last error set.
    bool Save() const {
        std::string text;
        for (const std::string& line : m_lines)
            text += line + "\r\n";
        std::filesystem::path temporary = m_path;
        temporary += ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) {
                SetLastError(std::filesystem::exists(m_path.parent_path()) ? ERROR_ACCESS_DENIED
                                                                           : ERROR_PATH_NOT_FOUND);
                return false;
            }
            out << text;
            out.flush();
            if (!out) {
                SetLastError(ERROR_CANTWRITE);
                std::filesystem::remove(temporary);
                return false;
            }
        }
        std::error_code error;
        std::filesystem::rename(temporary, m_path, error);
        if (error) {
            std::filesystem::remove(temporary, error);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return true;
    }

    static std::filesystem::path PathOf(LPCSTR name) {
        if (name == nullptr || *name == '\0')
            return {};
        std::string_view text = name;
        bool full =
            text.starts_with('\\') || text.starts_with('/') || (text.size() >= 2 && text[1] == ':');
        if (full)
            return vsp::HostPath(text);
        return vsp::HostPathBelow(vsp::Kernel::Get().WindowsFolder(), text);
    }

private:
    static DWORD ReadErrorOf(vsp::HostFile::Status status) {
        switch (status) {
        case vsp::HostFile::Status::Missing:
            return ERROR_SUCCESS; // an absent file reads as empty and is created by a write
        case vsp::HostFile::Status::TooLarge:
            return ERROR_FILE_TOO_LARGE;
        case vsp::HostFile::Status::Directory:
        case vsp::HostFile::Status::NotRegular:
        case vsp::HostFile::Status::Failed:
        case vsp::HostFile::Status::Read:
            break;
        }
        return ERROR_ACCESS_DENIED;
    }

    static std::string Folded(std::string_view name) {
        std::string folded(name);
        for (char& c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return folded;
    }

    std::filesystem::path m_path;
    bool m_exists = false;
    DWORD m_readError = ERROR_SUCCESS;
    std::vector<std::string> m_lines;
    // Folded section name -> its header line and the line after its last; kept only while the
    // lines are not changed.
    std::map<std::string, std::pair<size_t, size_t>> m_sections;
    bool m_indexed = false;
};

// What tells a file on disk from its earlier self.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// The file last read, kept while it is unchanged on disk (guarded by g_profileLock): a settings
// object reads a file key by key, and reading and splitting the whole file for every key made a
// large file take seconds.
struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const IniFile> file;
};
std::optional<CachedFile> g_lastRead;

// A file that a write may change: named, and read whole (a file is never rewritten from what
// could not be read); false with the last error set.
bool Writable(const IniFile& file) {
    if (!file.Valid()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (file.ReadError() != ERROR_SUCCESS) {
        SetLastError(file.ReadError());
        return false;
    }
    return true;
}

DWORD CopyString(std::string_view text, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0)
        return 0;
    size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0)
        return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::string joined;
    for (const std::string& item : items) {
        joined += item;
        joined.push_back('\0');
    }
    if (joined.empty()) {
        buffer[0] = buffer[1] = '\0';
        return 0;
    }
    if (joined.size() + 1 <= size) {
        std::memcpy(buffer, joined.data(), joined.size());
        buffer[joined.size()] = '\0';
        return static_cast<DWORD>(joined.size());
    }
    std::memcpy(buffer, joined.data(), size - 2);
    buffer[size - 2] = buffer[size - 1] = '\0';
    return size - 2;
}

std::string DefaultText(LPCSTR text) {
    std::string value = text ? text : "";
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

std::vector<std::string> SectionNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines)
        if (std::optional<std::string_view> name = SectionOf(line))
            names.emplace_back(*name);
    return names;
}

// A file's lines as they are now: read under the profile lock, so that no change of another
// call is seen half done; the same lines again while the file has not changed.
std::shared_ptr<const IniFile> ReadIniFile(LPCSTR name) {
    std::lock_guard lock(g_profileLock);
    std::filesystem::path path = IniFile::PathOf(name);
    std::optional<FileStamp> stamp = StampOf(path);
    if (stamp && g_lastRead && g_lastRead->file->Path() == path && g_lastRead->stamp == *stamp)
        return g_lastRead->file;
    auto file = std::make_shared<IniFile>(name);
    file->IndexSections();
    if (stamp && file->Exists() && file->ReadError() == ERROR_SUCCESS)
        g_lastRead = CachedFile{*stamp, file};
    return file;
}

// Changes a file under the profile lock, from its reading to its saving: `change` edits the
// lines and returns whether anything changed, and only then is the file written. FALSE with
// ERROR_INVALID_NAME for a file without a name.
template <class Change> BOOL ChangeIniFile(LPCSTR name, Change change) {
    std::lock_guard lock(g_profileLock);
    g_lastRead.reset(); // a write, even a failed one, may leave the file changed
    IniFile file(name);
    if (!Writable(file))
        return FALSE;
    return change(file) ? file.Save() : TRUE;
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    std::shared_ptr<const IniFile> read = ReadIniFile(lpFileName);
    const IniFile& file = *read;
    // A file that cannot be read gives the defaults, with the reason as the last error.
    SetLastError(file.ReadError());
    if (lpAppName == nullptr)
        return CopyList(SectionNames(file.Lines()), lpReturnedString, nSize);
    if (lpKeyName == nullptr) {
        std::vector<std::string> keys;
        size_t end = 0;
        size_t header = file.FindSection(lpAppName, &end);
        if (header != std::string::npos)
            for (size_t i = header + 1; i < end; ++i)
                if (std::optional<KeyLine> line = KeyOf(file.Lines()[i]))
                    keys.emplace_back(line->key);
        return CopyList(keys, lpReturnedString, nSize);
    }
    std::optional<std::string> value = file.Value(lpAppName, lpKeyName);
    if (file.ReadError() == ERROR_SUCCESS)
        SetLastError(value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyString(value ? *value : DefaultText(lpDefault), lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    if (lpAppName == nullptr || lpKeyName == nullptr)
        return static_cast<UINT>(nDefault);
    std::optional<std::string> value = ReadIniFile(lpFileName)->Value(lpAppName, lpKeyName);
    if (!value)
        return static_cast<UINT>(nDefault);
    std::string_view text = *value;
    bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    UINT number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return negative ? 0u - number : number;
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName) {
    if (lpAppName == nullptr)
        return lpKeyName == nullptr && lpString == nullptr; // a flush: nothing is cached
    if (HasLineBreak(lpAppName) || HasLineBreak(lpKeyName) || HasLineBreak(lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ChangeIniFile(lpFileName, [&](IniFile& file) {
        std::vector<std::string>& lines = file.Lines();
        size_t end = 0;
        size_t header = file.FindSection(lpAppName, &end);
        if (lpKeyName == nullptr) {
            if (header == std::string::npos)
                return false;
            lines.erase(lines.begin() + static_cast<long>(header),
                        lines.begin() + static_cast<long>(end));
            return true;
        }
        size_t line = file.FindKey(lpAppName, lpKeyName);
        if (lpString == nullptr) {
            if (line == std::string::npos)
                return false;
            lines.erase(lines.begin() + static_cast<long>(line));
            return true;
        }
        if (line != std::string::npos) {
            lines[line] = std::string(KeyOf(lines[line])->key) + "=" + lpString;
        } else {
            if (header == std::string::npos) {
                header = file.AppendSection(lpAppName) - 1;
                end = header + 1;
            }
            lines.insert(lines.begin() + static_cast<long>(file.InsertionPoint(header, end)),
                         std::string(lpKeyName) + "=" + lpString);
        }
        return true;
    });
}

DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                LPCSTR lpFileName) {
    std::shared_ptr<const IniFile> read = ReadIniFile(lpFileName);
    const IniFile& file = *read;
    std::vector<std::string> entries;
    size_t end = 0;
    size_t header = lpAppName ? file.FindSection(lpAppName, &end) : std::string::npos;
    if (header != std::string::npos)
        for (size_t i = header + 1; i < end; ++i) {
            std::string_view line = TrimLine(file.Lines()[i]);
            if (!line.empty() && !line.starts_with(';'))
                entries.emplace_back(line);
        }
    return CopyList(entries, lpReturnedString, nSize);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
    if (lpAppName == nullptr || HasLineBreak(lpAppName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> entries;
    for (LPCSTR entry = lpString; entry != nullptr && *entry != '\0';
         entry += std::strlen(entry) + 1) {
        if (HasLineBreak(entry)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        entries.emplace_back(entry);
    }
    return ChangeIniFile(lpFileName, [&](IniFile& file) {
        std::vector<std::string>& lines = file.Lines();
        size_t end = 0;
        size_t header = file.FindSection(lpAppName, &end);
        if (header == std::string::npos) {
            header = file.AppendSection(lpAppName) - 1;
            end = header + 1;
        }
        lines.erase(lines.begin() + static_cast<long>(header) + 1,
                    lines.begin() + static_cast<long>(end));
        lines.insert(lines.begin() + static_cast<long>(header) + 1, entries.begin(), entries.end());
        return true;
    });
}
