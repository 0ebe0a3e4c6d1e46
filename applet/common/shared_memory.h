#pragma once
// CSharedMemory: a named block of memory shared between processes, with a named mutex beside it
// (the name followed by "GUARD") that guards a reference count inside the block. The applets
// use blocks of four data bytes to keep each applet single and to find each other and the port
// monitor: the owner writes its main window handle into the first data word.
//
// Block layout (read and written by every process that opens the name):
//   offset 0  magic 0x534D454D ("MEMS")
//   offset 4  data size in bytes
//   offset 8  reference count (processes holding the block open; informative only)
//   offset 12 the data, zeroed at creation
//
// Used from the user-interface thread of each process; between processes only the count is
// guarded (by the mutex) and the data word is written by its owner only.

#include "platform/ui/afxwin.h"

class CSharedMemory : public CObject {
    DECLARE_DYNCREATE(CSharedMemory)
public:
    static constexpr DWORD kMagic = 0x534D454D;
    static constexpr DWORD kHeaderSize = 12;

    CSharedMemory() = default;
    ~CSharedMemory() override;
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // FALSE when the name exists already (in this or another process), or on any failure.
    BOOL Create(LPCSTR name, DWORD dataSize);
    BOOL Open(LPCSTR name);
    // The new reference count; 0 when not open or the mutex cannot be had.
    LONG AddRef();
    LONG Release();
    void Close();

    BOOL IsOpen() const { return m_view != nullptr; }
    const CString& GetName() const { return m_name; }
    // The data and their size as the header tells; null and 0 when not open.
    DWORD* GetData() const;
    DWORD GetDataSize() const;
    // The reference count the header holds now; 0 when not open.
    LONG GetReferenceCount() const;
    // The window handle in the first data word, only when it names a live window of the
    // expected class (a stale or foreign handle is never used); null otherwise.
    HWND GetOwnerWindow(LPCSTR expectedClass) const;
    void SetOwnerWindow(HWND window);

private:
    LONG ChangeCount(LONG delta);

    CString m_name;
    HANDLE m_mapping = nullptr;
    HANDLE m_mutex = nullptr;
    DWORD* m_view = nullptr;
};
