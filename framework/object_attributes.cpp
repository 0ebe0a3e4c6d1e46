/*
 * Fills the OBJECT_ATTRIBUTES base of CObjectAttributes, either around a caller's counted name or
 * around a counted name that the object builds from text in its own m_name. Both constructors only
 * forward to the matching Initialize.
 */
#include "framework/object_attributes.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CObjectAttributes::CObjectAttributes(UNICODE_STRING* name, HANDLE root, ULONG attributes,
                                     PVOID securityDescriptor) {
    Initialize(name, root, attributes, securityDescriptor);
}

CObjectAttributes::CObjectAttributes(const WCHAR* name, HANDLE root, ULONG attributes,
                                     PVOID securityDescriptor) {
    Initialize(name, root, attributes, securityDescriptor);
}

void CObjectAttributes::Initialize(UNICODE_STRING* name, HANDLE root, ULONG attributes,
                                   PVOID securityDescriptor) {
    // The object itself is the OBJECT_ATTRIBUTES that the macro fills.
    InitializeObjectAttributes(this, name, attributes, root, securityDescriptor);
}

void CObjectAttributes::Initialize(const WCHAR* name, HANDLE root, ULONG attributes,
                                   PVOID securityDescriptor) {
    // m_name points at the caller's text without copying it, so the text must outlive this object.
    RtlInitUnicodeString(&m_name, name);
    // A NULL text gives the attributes no name at all rather than a pointer to an empty m_name.
    InitializeObjectAttributes(this, name != nullptr ? &m_name : nullptr, attributes, root,
                               securityDescriptor);
}

CObjectAttributes& CObjectAttributes::operator=(const OBJECT_ATTRIBUTES& source) {
    Length = source.Length;
    RootDirectory = source.RootDirectory;
    // The name pointer is copied as it stands, so it still refers to the source's string, not to
    // m_name.
    ObjectName = source.ObjectName;
    Attributes = source.Attributes;
    SecurityDescriptor = source.SecurityDescriptor;
    SecurityQualityOfService = nullptr;
    return *this;
}

RUXEN_END_NAMESPACE
