// Host paths of Windows names: the host's file names are case-sensitive, the platform's are
// not.

#include "platform/kernel/host_path.h"

#include <cctype>

namespace vsp {

namespace {

// Compares byte by byte after lowering each one; strings of different lengths never match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// An existing path is returned at once; otherwise it is rebuilt from its root one component at a
// time, and the error_code keeps unreadable folders from throwing.
std::filesystem::path ResolveCase(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return path;
    std::filesystem::path resolved = path.root_path();
    for (const std::filesystem::path& component : path.relative_path()) {
        std::filesystem::path exact = resolved / component;
        if (std::filesystem::exists(exact, error)) {
            resolved = exact;
            continue;
        }
        bool found = false;
        for (const auto& entry :
             std::filesystem::directory_iterator(resolved.empty() ? "." : resolved, error)) {
            if (EqualsIgnoringAsciiCase(entry.path().filename().string(), component.string())) {
                resolved = entry.path();
                found = true;
                break;
            }
        }
        // One unmatched component returns the input unchanged, not a partial match.
        if (!found)
            return path;
    }
    return resolved;
}

std::filesystem::path HostPathBelow(const std::filesystem::path& folder,
                                    std::string_view relativeName) {
    // Example: "Windows\System32\..\win.ini" becomes folder/Windows/win.ini before its case is
    // resolved.
    std::string name(relativeName);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return ResolveCase((folder / name).lexically_normal());
}

} // namespace vsp
