// Bounded whole-file reads of the host's disk.

#include "platform/base/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsp {

namespace {

// A result with empty content that carries only the status and the words.
HostFile Failure(HostFile::Status status, std::string error) {
    HostFile file;
    file.status = status;
    file.error = std::move(error);
    return file;
}

std::string ErrnoText(int error) {
    std::string text = std::strerror(error);
    // Lowercases the first letter of strerror's text so it reads inside a sentence. "No such file
    // or directory" becomes "no such file or directory", while "I/O error" keeps its capital
    // because its second character is not above 'Z'.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

HostFile TooLarge(std::size_t limit) {
    return Failure(HostFile::Status::TooLarge,
                   "is too large (this kind of file holds at most " + SizeText(limit) + ")");
}

// Closes the descriptor on every path.
class Descriptor {
public:
    // Owns the descriptor; a negative value means there is nothing to close.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// An empty path is reported as missing without calling open.
HostFile ReadHostFile(const std::filesystem::path& path, std::size_t limit) {
    if (path.empty())
        return Failure(HostFile::Status::Missing, "no such file");
    // Non-blocking, so that opening a pipe with no writer returns at once; a regular file
    // reads the same either way.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0) {
        // errno is saved before anything else can overwrite it.
        int error = errno;
        // ENOTDIR (a component of the path is a file) also counts as missing.
        if (error == ENOENT || error == ENOTDIR)
            return Failure(HostFile::Status::Missing, "no such file");
        return Failure(HostFile::Status::Failed, ErrnoText(error));
    }
    struct stat status {};
    // The checks run on the open descriptor, so the type and size are those of the file that gets
    // read.
    if (::fstat(fd.Get(), &status) != 0)
        return Failure(HostFile::Status::Failed, ErrnoText(errno));
    if (S_ISDIR(status.st_mode))
        return Failure(HostFile::Status::Directory, "is a directory");
    if (!S_ISREG(status.st_mode))
        return Failure(HostFile::Status::NotRegular,
                       "is not a regular file (a device, a pipe or a socket)");
    if (static_cast<std::uint64_t>(status.st_size) > limit)
        return TooLarge(limit);

    HostFile file;
    // Sized from fstat, so an unchanged file usually fills the buffer in a single read.
    file.content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t total = 0;
    for (;;) {
        // The file may have grown since it was measured: read on, up to one byte past the
        // bound, which tells a file too large.
        if (total == file.content.size()) {
            // The buffer reaches limit + 1 bytes only through the growth below, so a full buffer
            // of more than limit bytes means the file is too large.
            if (total > limit)
                return TooLarge(limit);
            // Example: with a 1 MB limit, a file measured at 0 bytes grows to 4096, then doubles,
            // and stops at 1 MB + 1.
            file.content.resize(std::min(limit + 1, std::max<std::size_t>(total * 2, 4096)));
        }
        ssize_t count = ::read(fd.Get(), file.content.data() + total, file.content.size() - total);
        if (count < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            return Failure(HostFile::Status::Failed, ErrnoText(errno));
        }
        if (count == 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    if (total > limit)
        return TooLarge(limit);
    // Drops the part of the last growth that was never filled.
    file.content.resize(total);
    file.status = HostFile::Status::Read;
    return file;
}

// Uses the largest unit that divides the size exactly. 256 << 20 gives "256 MB", 1536 gives "1536
// bytes" and 0 gives "0 bytes".
std::string SizeText(std::size_t bytes) {
    struct Unit {
        std::size_t size;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1u << 30, "GB"}, {1u << 20, "MB"}, {1u << 10, "KB"}};
    for (const Unit& unit : kUnits)
        if (bytes >= unit.size && bytes % unit.size == 0)
            return std::to_string(bytes / unit.size) + " " + unit.name;
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace vsp
