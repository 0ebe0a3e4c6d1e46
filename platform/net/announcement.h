#pragma once
// The emulated device servers running on this computer, found without being named. In loopback
// mode the host's network is the emulated device servers running here, each on an address of
// its own in 127.0.0.0/8. An emulator program announces its address as a file of the session's
// announcement folder, named by the address, and holds a lock on the file while it runs; a
// machine whose network policy reads the folder delivers a limited broadcast to every address
// announced there. A file that nobody locks (its emulator was killed) counts for nothing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vsp::net {

// The folder of the session (session_folder.h) where the emulators announce themselves.
std::filesystem::path AnnouncementFolder();

// At most this many announced addresses are read from a folder; further files are passed over.
constexpr std::size_t kMostAnnouncements = 256;

// One running emulator's announcement, withdrawn when it is destroyed. The emulator withdraws
// it before it lets its address go, so that a new emulator on the same address is never
// withdrawn by the old one.
class Announcement {
public:
    Announcement() = default;
    // Announces `address` (in 127.0.0.0/8) in `folder`, which is made when missing (readable
    // by its owner only); Announced() tells whether it worked, Error() why not.
    Announcement(const std::filesystem::path& folder, std::uint32_t address);
    ~Announcement();
    Announcement(Announcement&& other) noexcept;
    Announcement& operator=(Announcement&& other) noexcept;
    Announcement(const Announcement&) = delete;
    Announcement& operator=(const Announcement&) = delete;

    bool Announced() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    void Withdraw();

    std::filesystem::path m_file;
    int m_fd = -1; // holds the lock that tells the emulator runs
    std::string m_error;
};

// The announcement of a running emulator whose address may change (a device server takes the
// address it was given at its next reboot): it follows the address, withdrawn from the old one
// before it is made at the new. Addresses outside 127.0.0.0/8 are not announced (a real
// broadcast finds them). One thread calls it.
class AddressAnnouncer {
public:
    // Announces `ip` (dotted text; empty withdraws) in the session's announcement folder when
    // it is not the address announced already; the reason when the announcement failed.
    std::string Follow(const std::string& ip);

private:
    std::string m_ip;
    Announcement m_announcement;
};

// The addresses announced in `folder` by emulators that still run, in no particular order.
std::vector<std::uint32_t> AnnouncedAddresses(const std::filesystem::path& folder);

} // namespace vsp::net
