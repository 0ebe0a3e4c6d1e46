#pragma once
// Whole files of the host's disk read into memory with a bound. Everything the machine and its
// tools take in from a file (registry files, INI files, description files, pictures) comes
// through here: the file must be a regular file no larger than its kind allows, so that a
// directory, a device such as /dev/zero, a pipe or a huge file gives a clear error at once
// instead of a hang or an exhausted memory.

#include <cstddef>
#include <filesystem>
#include <string>

namespace vsp {

// Bounds by kind of file.
constexpr std::size_t kMaxRegistryFileSize = 256u << 20;  // .reg texts and the registry file
constexpr std::size_t kMaxProfileFileSize = 1u << 20;     // INI files
constexpr std::size_t kMaxDescriptionFileSize = 4u << 20; // settings description files
constexpr std::size_t kMaxPictureFileSize = 64u << 20;    // bitmaps loaded from files

struct HostFile {
    enum class Status { Read, Missing, Directory, NotRegular, TooLarge, Failed };
    Status status = Status::Failed;
    std::string content; // the whole file when read
    std::string error;   // why it was not read, in words ("is a directory"); empty when read

    bool Read() const { return status == Status::Read; }
};

// Reads the whole file when it is a regular file of at most `limit` bytes. Never blocks on a
// pipe or a device: those are refused without reading.
HostFile ReadHostFile(const std::filesystem::path& path, std::size_t limit);

// "64 MB", "1 KB", "100 bytes": a size in the words of a message.
std::string SizeText(std::size_t bytes);

} // namespace vsp
