// Named shared memory and named mutexes over files of the session folder and their locks.

#include "platform/win32/named_objects.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/net/session_folder.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mapping.h"
#include "platform/win32/sync.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vsp {

namespace {

// The folder of this computer's named objects: the running machine's folder for them, else
// (no machine) the session folder.
std::filesystem::path ComputerFolder() {
    Kernel* kernel = Kernel::Current();
    if (kernel != nullptr && !kernel->Options().namedObjectsFolder.empty())
        return kernel->Options().namedObjectsFolder;
    return net::SessionFolder();
}

constexpr size_t kLongestName = 200;
constexpr DWORD kErrorFileNotFound = ERROR_FILE_NOT_FOUND;

// The file of a named object, or empty (with the last error set) for a name it cannot have.
std::string ObjectFile(LPCSTR name, const char* suffix) {
    if (name == nullptr || *name == '\0' || std::strlen(name) > kLongestName) {
        SetLastError(name == nullptr || *name == '\0' ? ERROR_INVALID_NAME
                                                      : ERROR_FILENAME_EXCED_RANGE);
        return std::string();
    }
    std::filesystem::path folder = ComputerFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    std::string file;
    for (const char* c = name; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (std::isalnum(byte) != 0 || std::strchr("._-{}", *c) != nullptr) {
            file += *c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            file += escaped;
        }
    }
    return (folder / (file + suffix)).string();
}

// Holds the session's lock file while names are created, opened or found stale.
class SessionLock {
public:
    SessionLock() {
        std::filesystem::path folder = ComputerFolder();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        m_fd = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~SessionLock() {
        if (m_fd >= 0)
            ::close(m_fd); // closing drops the lock
    }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Opens a name's file and takes the holder's shared lock; *existed tells whether another
// handle held it. With create FALSE a missing or stale name fails with ERROR_FILE_NOT_FOUND.
// Runs under the session lock.
int HoldNameLocked(const std::string& path, bool create, bool* existed) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        SetLastError(kErrorFileNotFound);
        return -1;
    }
    *existed = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!*existed && !create) {
        // Nobody holds it: what is left is stale.
        ::unlink(path.c_str());
        ::close(fd);
        SetLastError(kErrorFileNotFound);
        return -1;
    }
    if (!*existed && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    ::flock(fd, LOCK_SH);
    return fd;
}

// Takes the session lock into `session` and a name's file (see HoldNameLocked); the descriptor,
// or -1 with the last error set. The caller keeps the session lock while it finishes the object,
// so that no other process finds it half made.
int HoldName(std::optional<SessionLock>& session, LPCSTR name, const char* suffix, bool create,
             bool* existed) {
    std::string path = ObjectFile(name, suffix);
    if (path.empty())
        return -1;
    session.emplace();
    if (!session->Held()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    return HoldNameLocked(path, create, existed);
}

struct NamedMutex {
    int presenceFd = -1; // the holder's shared lock on the name
    int lockFd = -1;     // exclusive while a thread of this handle owns the mutex
    // Guards the owner and the recursion count; threads of this process wait on the condition.
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    int recursion = 0;
};

void DeleteNamedMutex(PVOID object) {
    auto* mutex = static_cast<NamedMutex*>(object);
    ::close(mutex->lockFd);
    ::close(mutex->presenceFd);
    delete mutex;
}

OBJECT_TYPE g_mutexType = {"Mutant", nullptr, DeleteNamedMutex};

HANDLE MutexHandle(NamedMutex* mutex) {
    ObjectManager& objects = Kernel::Get().Objects();
    objects.Insert(mutex, &g_mutexType);
    HANDLE handle = nullptr;
    NTSTATUS created = objects.CreateHandle(mutex, MUTEX_ALL_ACCESS, &handle);
    objects.Dereference(mutex);
    if (!NT_SUCCESS(created)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HANDLE OpenOrCreateMutex(LPCSTR name, bool create, BOOL initialOwner) {
    std::optional<SessionLock> session;
    bool existed = false;
    int presenceFd = HoldName(session, name, ".mutex-presence", create, &existed);
    if (presenceFd < 0)
        return nullptr;
    int lockFd = ::open(ObjectFile(name, ".mutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        ::close(presenceFd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* mutex = new NamedMutex;
    mutex->presenceFd = presenceFd;
    mutex->lockFd = lockFd;
    HANDLE handle = MutexHandle(mutex);
    if (handle == nullptr)
        return nullptr;
    if (create && initialOwner)
        WaitForNamedMutex(handle, INFINITE);
    SetLastError(create && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The mutex of a handle, referenced through *object; null with ERROR_INVALID_HANDLE for a handle
// that is no mutex.
NamedMutex* ReferenceMutex(HANDLE handle, PVOID* object) {
    if (!NT_SUCCESS(Kernel::Get().Objects().ReferenceByHandle(handle, &g_mutexType, object))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<NamedMutex*>(*object);
}

} // namespace

HANDLE CreatePagingFileMapping(DWORD protect, std::uint64_t size, LPCSTR name) {
    bool writable = (protect & 0xFF) == PAGE_READWRITE;
    if (size == 0 || (!writable && (protect & 0xFF) != PAGE_READONLY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name == nullptr) {
        int fd = ::memfd_create("vsp-section", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0)
                ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HANDLE handle = NewFileMappingHandle(fd, size, writable);
        ::close(fd);
        return handle;
    }
    std::optional<SessionLock> session;
    bool existed = false;
    int fd = HoldName(session, name, ".section", true, &existed);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (existed && ::fstat(fd, &status) == 0 && status.st_size > 0)
        size = static_cast<std::uint64_t>(status.st_size);
    else if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The mapping keeps a descriptor of the same open file, and with it the holder's lock.
    HANDLE handle = NewFileMappingHandle(fd, size, writable);
    ::close(fd);
    if (handle != nullptr)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

bool IsNamedMutex(HANDLE handle) {
    ObjectManager& objects = Kernel::Get().Objects();
    PVOID object = nullptr;
    if (!NT_SUCCESS(objects.ReferenceByHandle(handle, &g_mutexType, &object)))
        return false;
    objects.Dereference(object);
    return true;
}

DWORD WaitForNamedMutex(HANDLE handle, DWORD milliseconds) {
    PVOID object = nullptr;
    NamedMutex* mutex = ReferenceMutex(handle, &object);
    if (mutex == nullptr)
        return WAIT_FAILED;
    DWORD result = WAIT_OBJECT_0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    {
        std::unique_lock lock(mutex->lock);
        const std::thread::id self = std::this_thread::get_id();
        if (mutex->recursion > 0 && mutex->owner == self) {
            ++mutex->recursion;
        } else {
            auto free = [&] { return mutex->recursion == 0; };
            if (milliseconds == INFINITE)
                mutex->released.wait(lock, free);
            else if (!mutex->released.wait_until(lock, deadline, free))
                result = WAIT_TIMEOUT;
            // Other processes (and other handles of this one) hold the file lock.
            while (result == WAIT_OBJECT_0) {
                if (milliseconds == INFINITE) {
                    if (::flock(mutex->lockFd, LOCK_EX) == 0)
                        break;
                    if (errno != EINTR) {
                        result = WAIT_FAILED;
                        SetLastError(ERROR_INVALID_HANDLE);
                    }
                    continue;
                }
                if (::flock(mutex->lockFd, LOCK_EX | LOCK_NB) == 0)
                    break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    result = WAIT_TIMEOUT;
                    break;
                }
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
                if (mutex->recursion != 0)
                    mutex->released.wait(lock, free);
            }
            if (result == WAIT_OBJECT_0) {
                mutex->owner = self;
                mutex->recursion = 1;
            }
        }
    }
    Kernel::Get().Objects().Dereference(object);
    return result;
}

} // namespace vsp

using namespace vsp;

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    std::optional<SessionLock> session;
    bool existed = false;
    int fd = HoldName(session, name, ".section", false, &existed);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= 0) {
        ::close(fd);
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    HANDLE handle = NewFileMappingHandle(fd, static_cast<std::uint64_t>(status.st_size), true);
    ::close(fd);
    return handle;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return OpenOrCreateMutex(name, true, initialOwner);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    return OpenOrCreateMutex(name, false, FALSE);
}

BOOL ReleaseMutex(HANDLE handle) {
    PVOID object = nullptr;
    NamedMutex* mutex = ReferenceMutex(handle, &object);
    if (mutex == nullptr)
        return FALSE;
    BOOL released = TRUE;
    {
        std::lock_guard lock(mutex->lock);
        if (mutex->recursion == 0 || mutex->owner != std::this_thread::get_id()) {
            SetLastError(ERROR_NOT_OWNER);
            released = FALSE;
        } else if (--mutex->recursion == 0) {
            ::flock(mutex->lockFd, LOCK_UN);
            mutex->owner = std::thread::id();
        }
    }
    mutex->released.notify_all();
    Kernel::Get().Objects().Dereference(object);
    return released;
}
