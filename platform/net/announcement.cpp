#include "platform/net/announcement.h"

#include "platform/net/policy.h"
#include "platform/net/session_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vsp::net {

namespace {

// Directory entries looked at in one reading, announced or not: a bound on a folder that
// something else filled.
constexpr std::size_t kMostEntriesRead = 4 * kMostAnnouncements;

// The lock is an open file description's lock on the whole file (not flock): a reader can
// test it without taking it, so that reading the folder never keeps an emulator from locking
// its file at its start.
struct flock WholeFile(short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return whole;
}

bool Lock(int fd) {
    struct flock whole = WholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Whether some process holds the lock of the file open on `fd`.
bool IsLocked(int fd) {
    struct flock whole = WholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

// Whether `fd` is still the file at `file`: an emulator withdrawing the same address may have
// removed the name after it was opened here.
bool StillNamed(int fd, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Tries to take the file over after another emulator removed its name under us; more tries
// than this mean the address keeps changing hands.
constexpr int kMostOpenTries = 8;

} // namespace

std::filesystem::path AnnouncementFolder() {
    return SessionFolder() / "devices";
}

Announcement::Announcement(const std::filesystem::path& folder, std::uint32_t address) {
    if (!IsLoopback(address)) {
        m_error = "only a loopback address is announced, not " + AddressText(address);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    std::filesystem::path file = folder / AddressText(address);
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < kMostOpenTries; ++tries) {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = "cannot announce " + AddressText(address) + " in " + folder.string() + ": " +
                      std::strerror(errno);
            return;
        }
        if (!Lock(fd)) {
            m_error = AddressText(address) + " is announced by another emulator already";
            ::close(fd);
            return;
        }
        if (!StillNamed(fd, file)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        m_error = "cannot announce " + AddressText(address) + " in " + folder.string() +
                  ": its file keeps being removed";
        return;
    }
    m_file = std::move(file);
    m_fd = fd;
}

Announcement::~Announcement() {
    Withdraw();
}

Announcement::Announcement(Announcement&& other) noexcept
    : m_file(std::move(other.m_file)), m_fd(std::exchange(other.m_fd, -1)),
      m_error(std::move(other.m_error)) {}

Announcement& Announcement::operator=(Announcement&& other) noexcept {
    if (this != &other) {
        Withdraw();
        m_file = std::move(other.m_file);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::move(other.m_error);
    }
    return *this;
}

void Announcement::Withdraw() {
    if (m_fd < 0)
        return;
    // Removed while still locked: nobody takes the name for a stale one meanwhile.
    ::unlink(m_file.c_str());
    ::close(m_fd);
    m_fd = -1;
}

std::vector<std::uint32_t> AnnouncedAddresses(const std::filesystem::path& folder) {
    std::vector<std::uint32_t> addresses;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::size_t read = 0;
    for (; !error && entries != std::filesystem::directory_iterator() && read < kMostEntriesRead &&
           addresses.size() < kMostAnnouncements;
         entries.increment(error), ++read) {
        std::uint32_t address = 0;
        if (!ParseAddress(entries->path().filename().string(), &address) || !IsLoopback(address))
            continue;
        int fd = ::open(entries->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (IsLocked(fd))
            addresses.push_back(address);
        ::close(fd);
    }
    return addresses;
}

std::string AddressAnnouncer::Follow(const std::string& ip) {
    if (ip == m_ip)
        return "";
    m_ip = ip;
    m_announcement = Announcement();
    std::uint32_t address = 0;
    if (!ParseAddress(ip, &address) || !IsLoopback(address))
        return "";
    m_announcement = Announcement(AnnouncementFolder(), address);
    return m_announcement.Announced() ? "" : m_announcement.Error();
}

} // namespace vsp::net
