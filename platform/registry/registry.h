#pragma once
// The machine's registry: one typed, case-insensitive tree shared by kernel and user code,
// persisted as a .reg text file.

#include <filesystem>
#include <stdexcept>

namespace vsp {

// A malformed registry file: the message names the file and the line.
class RegistryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Replaces the tree by the file's contents; a missing file gives the default tree. A
    // malformed file throws RegistryFileError and leaves both the tree and the file untouched.
    void Load(const std::filesystem::path& file);
    // Writes the whole tree atomically (a temporary file, then a rename).
    void Save(const std::filesystem::path& file) const;
};

} // namespace vsp
