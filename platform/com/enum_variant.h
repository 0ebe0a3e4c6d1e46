#pragma once
// IEnumVARIANT: a collection's items one at a time, the enumerator a collection gives through
// its _NewEnum member (DISPID_NEWENUM) to scripts that walk it with for each.

#include "platform/com/variant.h"

struct IEnumVARIANT : IUnknown {
    static constexpr IID kIid = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // Up to `count` items into `items`; S_FALSE when fewer were left.
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** enumerator) = 0;

protected:
    ~IEnumVARIANT() = default;
};
