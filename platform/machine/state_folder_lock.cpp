/*
 * Takes an exclusive, non-blocking flock on "machine.lock" in the state folder and writes the
 * holder's process id into it. A refused boot reads that id back to name the holder. The
 * destructor empties the file, then unlocks and closes it.
 */
#include "platform/machine/state_folder_lock.h"

#include "platform/machine/machine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vsp {

namespace {
constexpr const char* kLockFileName = "machine.lock";
} // namespace

StateFolderLock::StateFolderLock(const std::filesystem::path& folder) {
    std::filesystem::path file = folder / kLockFileName;
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw BootError("cannot open " + file.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a held folder fail at once instead of waiting. The holder's id is read before
    // the descriptor is closed.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        std::string holder = ReadHolder();
        ::close(m_fd);
        throw BootError("the state folder " + folder.string() + " is in use by another machine" +
                        (holder.empty() ? std::string() : " (process " + holder + ")"));
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    // The file is emptied before the write, so a shorter id never keeps trailing digits of an
    // older, longer one.
    if (::ftruncate(m_fd, 0) == 0)
        (void)::pwrite(m_fd, pid.data(), pid.size(), 0);
}

StateFolderLock::~StateFolderLock() {
    (void)::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

std::string StateFolderLock::ReadHolder() const {
    char buffer[32] = {};
    // A failed read (n < 0) gives an empty holder, and the message then names no process.
    ssize_t n = ::pread(m_fd, buffer, sizeof buffer - 1, 0);
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace vsp
