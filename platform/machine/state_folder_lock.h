#pragma once
// One machine per state folder at a time: a machine holds an exclusive lock on its folder for
// as long as it runs, so that two machines never write the same registry. The lock file names
// the holder's process, so that a refused boot can say which process holds the folder.

#include <filesystem>
#include <string>

namespace vsp {

class StateFolderLock {
public:
    // Takes the lock; throws BootError (naming the holder) when another machine holds it.
    explicit StateFolderLock(const std::filesystem::path& folder);
    ~StateFolderLock();
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

private:
    std::string ReadHolder() const;

    int m_fd = -1;
};

} // namespace vsp
