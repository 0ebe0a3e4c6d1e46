// CDevice: construction, names, symbolic links and attachment to a device stack.
#include "framework/device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

const CDevice::DEVICE_INFO CDevice::s_DeviceInfo = {FILE_DEVICE_UNKNOWN, 0, FALSE};

constinit CRuntimeClass CDevice::s_rtcCDevice =
    RuxenRuntimeClassOf<CDevice>("CDevice", &CObject::s_rtcCObject);

// block must be a DEVICE_CREATE_BLOCK. A failed name copy (an empty copy of a non-empty name) sets
// STATUS_INSUFFICIENT_RESOURCES and returns before any link is tried; the caller reads the outcome
// from m_status.
CDevice::CDevice(void* block) : CObject(block) {
    m_status = STATUS_SUCCESS;
    auto* createBlock = static_cast<DEVICE_CREATE_BLOCK*>(block);
    m_deviceObject = createBlock->DeviceObject;
    // The list is initialised before any early return, so it is valid even for a device whose name
    // copy failed.
    InitializeListHead(&m_requestQueues);
    if (createBlock->DeviceName != nullptr && createBlock->DeviceName->Length != 0) {
        m_deviceName = *createBlock->DeviceName;
        if (m_deviceName.IsEmpty()) {
            m_status = STATUS_INSUFFICIENT_RESOURCES;
            return;
        }
    }
    if (createBlock->SymbolicLinkName != nullptr)
        CreateSymbolicLink(createBlock->SymbolicLinkName);
}

CDevice::~CDevice() {
    // The link is deleted before detaching. Both calls do nothing when there is no link or no
    // lower device, so a partly constructed device is destroyed without error.
    DeleteSymbolicLink();
    Detach();
}

BOOLEAN CDevice::CreateSymbolicLink(const WCHAR* link) {
    // A null string goes through the other overload, so that it sets STATUS_INVALID_PARAMETER.
    if (link == nullptr)
        return CreateSymbolicLink(static_cast<UNICODE_STRING*>(nullptr));
    CUnicodeString linkName;
    linkName.Attach(link);
    return CreateSymbolicLink(&linkName);
}

BOOLEAN CDevice::CreateSymbolicLink(UNICODE_STRING* link) {
    // Refusals carry a status too, so that a device constructed with a link it could not get
    // fails its creation instead of coming up without the link.
    if (link == nullptr) {
        m_status = STATUS_INVALID_PARAMETER;
        return FALSE;
    }
    if (m_deviceName.IsEmpty()) {
        m_status = STATUS_INVALID_DEVICE_REQUEST;
        return FALSE;
    }
    if (!m_symbolicLinkName.IsEmpty()) {
        m_status = STATUS_OBJECT_NAME_COLLISION;
        return FALSE;
    }
    // The copy is made first: a link that exists must be remembered, or nobody deletes it.
    m_symbolicLinkName = *link;
    if (m_symbolicLinkName.IsEmpty()) {
        // A zero-length name copies as empty and is invalid. A non-empty name that copied as empty
        // means the copy could not get memory.
        m_status = link->Length == 0 ? STATUS_OBJECT_NAME_INVALID : STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    m_status = IoCreateSymbolicLink(&m_symbolicLinkName, &m_deviceName);
    if (!NT_SUCCESS(m_status)) {
        // The failed link is not remembered, so a later CreateSymbolicLink may try again.
        m_symbolicLinkName.Free();
        return FALSE;
    }
    return TRUE;
}

BOOLEAN CDevice::DeleteSymbolicLink() {
    if (m_symbolicLinkName.IsEmpty())
        return FALSE;
    NTSTATUS status = IoDeleteSymbolicLink(&m_symbolicLinkName);
    // The name is forgotten even if the system refuses the deletion.
    m_symbolicLinkName.Free();
    return NT_SUCCESS(status);
}

BOOLEAN CDevice::AttachAbove(const WCHAR* name) {
    CUnicodeString deviceName;
    if (name == nullptr || !deviceName.Attach(name)) {
        m_status = STATUS_OBJECT_NAME_INVALID;
        return FALSE;
    }
    return AttachAbove(static_cast<UNICODE_STRING*>(&deviceName));
}

BOOLEAN CDevice::AttachAbove(UNICODE_STRING* name) {
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* target = nullptr;
    // On success the file object is referenced. It is dereferenced once attaching has been tried,
    // whether or not that worked.
    m_status = IoGetDeviceObjectPointer(name, FILE_ALL_ACCESS, &file, &target);
    if (!NT_SUCCESS(m_status))
        return FALSE;
    BOOLEAN attached = AttachAbove(target);
    ObDereferenceObject(file);
    return attached;
}

BOOLEAN CDevice::AttachAbove(DEVICE_OBJECT* target) {
    // Detaching first means a device is never left attached to two stacks, and a failed attach
    // leaves it detached. The lower device becomes the top of target's stack, which may lie above
    // target itself.
    Detach();
    m_lowerDeviceObject = IoAttachDeviceToDeviceStack(m_deviceObject, target);
    return m_lowerDeviceObject != nullptr;
}

DEVICE_OBJECT* CDevice::Detach() {
    DEVICE_OBJECT* lower = m_lowerDeviceObject;
    if (lower != nullptr) {
        IoDetachDevice(lower);
        m_lowerDeviceObject = nullptr;
    }
    return lower;
}

RUXEN_END_NAMESPACE
