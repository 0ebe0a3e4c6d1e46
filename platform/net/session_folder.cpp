/*
 * Returns a non-empty VSPBOX_SESSION_DIR as given, else a folder named vsp-<uid> under /dev/shm or
 * the temp directory.
 */
#include "platform/net/session_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vsp::net {

std::filesystem::path SessionFolder() {
    if (const char* folder = std::getenv("VSPBOX_SESSION_DIR");
        folder != nullptr && *folder != '\0')
        return folder;
    std::string leaf = "vsp-" + std::to_string(::getuid());
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error))
        return std::filesystem::path("/dev/shm") / leaf;
    // If the temp directory cannot be found, the error-code overload yields an empty path, so the
    // result is the bare relative leaf.
    return std::filesystem::temp_directory_path(error) / leaf;
}

} // namespace vsp::net
