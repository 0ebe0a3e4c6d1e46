// Named shared memory blocks.

#include "applet/common/shared_memory.h"

#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mapping.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/sync.h"

#include <cstring>
#include <strings.h>

IMPLEMENT_DYNCREATE(CSharedMemory, CObject)

namespace {

CString GuardName(LPCSTR name) {
    return CString(name) + "GUARD";
}

} // namespace

CSharedMemory::~CSharedMemory() {
    Close();
}

// Any block already held is closed first, so one object holds at most one block at a time.
BOOL CSharedMemory::Create(LPCSTR name, DWORD dataSize) {
    Close();
    m_name = name;
    // The mapping lives in the paging file and is sized for the 12-byte header plus the data.
    m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   dataSize + kHeaderSize, name);
    // When the name is taken, the call returns a handle to the existing mapping and sets
    // ERROR_ALREADY_EXISTS. Refusing that case means only one Create per name succeeds across
    // processes, and that is what keeps an applet single. No view is mapped yet, so Close here
    // closes handles without touching any count.
    if (m_mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        Close();
        return FALSE;
    }
    // The mutex gets the same refusal, so a stale guard left by another process also makes Create
    // fail.
    m_mutex = CreateMutexA(nullptr, FALSE, GuardName(name));
    if (m_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        Close();
        return FALSE;
    }
    // A view is mapped only when both handles exist. Otherwise m_view stays null and the check
    // below closes everything.
    if (m_mapping != nullptr && m_mutex != nullptr)
        m_view = static_cast<DWORD*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (m_view == nullptr) {
        Close();
        return FALSE;
    }
    m_view[0] = kMagic;
    m_view[1] = dataSize;
    // The creator counts itself as the first holder without calling AddRef.
    m_view[2] = 1;
    // With the data zeroed, the owner-window word reads as null until SetOwnerWindow writes it.
    std::memset(m_view + 3, 0, dataSize);
    return TRUE;
}

BOOL CSharedMemory::Open(LPCSTR name) {
    Close();
    m_name = name;
    m_mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    m_mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, GuardName(name));
    if (m_mapping != nullptr && m_mutex != nullptr)
        m_view = static_cast<DWORD*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // An opener must register itself in the count. A result of 0 from AddRef means the mutex could
    // not be had, and that counts as failure.
    if (m_view == nullptr || AddRef() == 0) {
        Close();
        return FALSE;
    }
    return TRUE;
}

LONG CSharedMemory::ChangeCount(LONG delta) {
    if (m_mapping == nullptr || m_mutex == nullptr || m_view == nullptr)
        return 0;
    // The wait has no timeout. Any result other than WAIT_OBJECT_0 leaves the count untouched and
    // returns 0.
    if (WaitForSingleObject(m_mutex, INFINITE) != WAIT_OBJECT_0)
        return 0;
    // The stored DWORD is treated as signed, so a count of 1 with a delta of -1 becomes 0.
    m_view[2] = static_cast<DWORD>(static_cast<LONG>(m_view[2]) + delta);
    auto count = static_cast<LONG>(m_view[2]);
    ReleaseMutex(m_mutex);
    return count;
}

LONG CSharedMemory::AddRef() {
    return ChangeCount(1);
}

LONG CSharedMemory::Release() {
    return ChangeCount(-1);
}

void CSharedMemory::Close() {
    if (m_view != nullptr) {
        // The count drops once per successful open. It must happen before unmapping, because
        // ChangeCount works through the view.
        Release();
        UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    if (m_mutex != nullptr)
        CloseHandle(m_mutex);
    if (m_mapping != nullptr)
        CloseHandle(m_mapping);
    m_mutex = nullptr;
    m_mapping = nullptr;
    m_name.Empty();
}

DWORD* CSharedMemory::GetData() const {
    return m_view != nullptr ? m_view + 3 : nullptr;
}

DWORD CSharedMemory::GetDataSize() const {
    // A header without the magic value reports a size of 0, so GetData's words are then never used
    // by the owner-window methods.
    return m_view != nullptr && m_view[0] == kMagic ? m_view[1] : 0;
}

LONG CSharedMemory::GetReferenceCount() const {
    return m_view != nullptr ? static_cast<LONG>(m_view[2]) : 0;
}

HWND CSharedMemory::GetOwnerWindow(LPCSTR expectedClass) const {
    if (GetDataSize() < sizeof(DWORD))
        return nullptr;
    // The handle is kept in a single 32-bit word and widened back here.
    auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(GetData()[0]));
    if (window == nullptr || !IsWindow(window))
        return nullptr;
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    // The class name is compared without case. A null expectedClass accepts any live window.
    if (expectedClass != nullptr && strcasecmp(className, expectedClass) != 0)
        return nullptr;
    return window;
}

void CSharedMemory::SetOwnerWindow(HWND window) {
    // Blocks smaller than one word are left unchanged.
    if (GetDataSize() >= sizeof(DWORD))
        GetData()[0] = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
}
