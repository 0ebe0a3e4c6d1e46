#pragma once
// CHandle: a kernel handle that owns its object. Open takes over one reference to the object
// from the caller and makes a handle to it; Close closes the handle and gives the reference
// back. A copy opens a handle of its own to the same object, with a reference of its own.
// Not thread-safe: the owner serialises its use.

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CFile;

class CHandle : public RuxenPoolAllocated {
public:
    CHandle() = default;
    explicit CHandle(PVOID object);
    CHandle(const CHandle& source);
    CHandle& operator=(const CHandle& source);
    ~CHandle();

    // The new handle, or NULL (the status says why; the reference then stays the caller's).
    HANDLE Open(PVOID object);
    void Close();

    NTSTATUS GetStatus() const { return m_status; }
    PVOID GetObject() const { return m_object; }
    HANDLE GetHandle() const { return m_handle; }
    operator HANDLE() const { return m_handle; }
    BOOLEAN IsOpen() const { return m_handle != nullptr; }

private:
    friend class CFile;
    void CopyFrom(const CHandle& source);

    NTSTATUS m_status = STATUS_SUCCESS;
    PVOID m_object = nullptr; // referenced while a handle is held
    HANDLE m_handle = nullptr;
};

RUXEN_END_NAMESPACE
