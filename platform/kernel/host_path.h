#pragma once
// Host paths of Windows names, shared by the machine's disk and the user-mode file API. Names
// compare without regard to case, as on the platform: when the exact host path does not
// exist, a file whose name differs only in letter case is used.

#include <filesystem>
#include <string_view>

namespace vsp {

// The existing path whose components match `path` without regard to case; `path` itself
// when it exists or when no such path does.
std::filesystem::path ResolveCase(const std::filesystem::path& path);

// The host path of a relative Windows name below `folder` (a host path).
std::filesystem::path HostPathBelow(const std::filesystem::path& folder,
                                    std::string_view relativeName);

} // namespace vsp
