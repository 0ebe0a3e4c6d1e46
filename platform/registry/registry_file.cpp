// The registry file: loaded at boot, written atomically at shutdown and on a flush.

#include "platform/base/host_file.h"
#include "platform/registry/key.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vsp {

namespace {

std::runtime_error SaveError(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error("cannot write " + file.string() + ": " + what + ": " +
                              std::strerror(errno));
}

// Writes all of `text` to `fd`; false on an error.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

void Registry::Load(const std::filesystem::path& file) {
    ParsedRegistryText parsed;
    HostFile content = ReadHostFile(file, kMaxRegistryFileSize);
    if (content.Read())
        parsed = ParseText(content.content, file.string(), kMaxRegistrySize);
    else if (content.status != HostFile::Status::Missing)
        throw RegistryFileError(file.string() + ": " + content.error);
    content = HostFile{}; // the text is no longer needed while the tree is built
    std::lock_guard lock(m_lock);
    KeyPtr oldRoot = std::move(m_root);
    KeyPtr oldMachine = m_machine;
    KeyPtr oldUsers = m_users;
    size_t oldSize = std::exchange(m_size, 0);
    m_root.reset();
    BuildDefaultKeysLocked();
    try {
        CheckLimitsLocked(parsed, file.string());
    } catch (const RegistryFileError&) {
        // The file is refused whole: the tree stays as it was.
        m_root = std::move(oldRoot);
        m_machine = std::move(oldMachine);
        m_users = std::move(oldUsers);
        m_size = oldSize;
        throw;
    }
    ApplyLocked(parsed);
    BuildDefaultKeysLocked(); // keys the file lacks
    if (oldRoot) {
        // Handles to the old tree now see deleted keys.
        for (auto& [folded, hive] : Key::SubkeyMap(oldRoot->Subkeys()))
            RemoveKey(*hive);
    }
}

void Registry::Save(const std::filesystem::path& file) const {
    std::string text = Export(nullptr, ExportScope::PersistentOnly);
    // A file that the next boot would refuse is not written: the old one stays.
    if (text.size() > kMaxRegistryFileSize)
        throw std::runtime_error("cannot write " + file.string() +
                                 ": the registry has grown past " + SizeText(kMaxRegistryFileSize) +
                                 ", more than a registry file may hold");
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw SaveError(temporary, "open");
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        std::runtime_error failure = SaveError(temporary, "write");
        ::close(fd);
        ::unlink(temporary.c_str());
        throw failure;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        std::runtime_error failure = SaveError(file, "rename");
        ::unlink(temporary.c_str());
        throw failure;
    }
    // The rename itself is durable once the folder is synced.
    int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace vsp
