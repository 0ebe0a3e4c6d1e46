/*
 * Implements CHandle, which pairs a handle from ObOpenObjectByPointer with one reference to its
 * object; Close gives back both, and assignment closes before copying.
 */
#include "framework/handle.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CHandle::CHandle(PVOID object) {
    Open(object);
}

CHandle::CHandle(const CHandle& source) {
    CopyFrom(source);
}

CHandle& CHandle::operator=(const CHandle& source) {
    if (this != &source) {
        Close();
        CopyFrom(source);
    }
    return *this;
}

CHandle::~CHandle() {
    Close();
}

void CHandle::CopyFrom(const CHandle& source) {
    m_status = source.m_status;
    if (!source.IsOpen())
        return;
    // The copy's own reference, which its Close gives back.
    ObReferenceObject(source.m_object);
    // When the second handle cannot be opened, the extra reference is dropped and the copy stays
    // closed with the failing status.
    if (Open(source.m_object) == nullptr)
        ObDereferenceObject(source.m_object);
}

HANDLE CHandle::Open(PVOID object) {
    Close();
    HANDLE handle = nullptr;
    m_status = ObOpenObjectByPointer(object, 0, nullptr, 0, nullptr, KernelMode, &handle);
    if (!NT_SUCCESS(m_status))
        return nullptr;
    m_object = object;
    m_handle = handle;
    return m_handle;
}

void CHandle::Close() {
    // A closed handle has nothing to release, so Close may be called repeatedly.
    if (m_handle == nullptr)
        return;
    ZwClose(m_handle);
    ObDereferenceObject(m_object);
    m_handle = nullptr;
    m_object = nullptr;
}

RUXEN_END_NAMESPACE
