#pragma once
// CObjectAttributes: an OBJECT_ATTRIBUTES built from a name, usable wherever one is expected.
// The counted-string form refers to the caller's name; the text form makes a counted name of
// the text, which stays valid as long as the object (the text itself must too).

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CObjectAttributes : public OBJECT_ATTRIBUTES, public RuxenPoolAllocated {
public:
    // Leaves the contents undefined.
    CObjectAttributes() {}
    CObjectAttributes(UNICODE_STRING* name, HANDLE root = nullptr,
                      ULONG attributes = OBJ_CASE_INSENSITIVE, PVOID securityDescriptor = nullptr);
    CObjectAttributes(const WCHAR* name, HANDLE root = nullptr,
                      ULONG attributes = OBJ_CASE_INSENSITIVE, PVOID securityDescriptor = nullptr);
    // A copy would point at the other object's counted name.
    CObjectAttributes(const CObjectAttributes&) = delete;

    void Initialize(UNICODE_STRING* name, HANDLE root, ULONG attributes, PVOID securityDescriptor);
    void Initialize(const WCHAR* name, HANDLE root, ULONG attributes, PVOID securityDescriptor);
    // Copies the first five fields; SecurityQualityOfService becomes NULL.
    CObjectAttributes& operator=(const OBJECT_ATTRIBUTES& source);

private:
    UNICODE_STRING m_name{}; // the text form's counted name
};

RUXEN_END_NAMESPACE
