#pragma once
// Error information: the description of a failure that an object leaves for its caller in a
// per-thread slot (SetErrorInfo), which the caller takes (GetErrorInfo, which empties the slot)
// when the object says it supports error information for the failed interface.

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IErrorInfo : IUnknown {
    static constexpr IID kIid = {
        0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID kIid = {
        0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID kIid = {
        0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    // S_OK when failures of `iid`'s members leave error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** created);
// Replaces the calling thread's error information (NULL clears it).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* errorInfo);
// Takes the calling thread's error information: S_FALSE with NULL when there is none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** errorInfo);

// The class library's helper: error information with `description`, the source being the
// ProgID of `clsid` (its CLSID text when it has none), the interface `iid`; returns `result`.
HRESULT AtlSetErrorInfo(REFCLSID clsid, LPCOLESTR description, DWORD helpContext,
                        LPCOLESTR helpFile, REFIID iid, HRESULT result);
