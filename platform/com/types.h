/*
 * Defines the basic COM and Automation types as aliases of the Win32 ones, together with the
 * result codes that the COM layer returns. The result helpers are constexpr, so codes can be built
 * and tested at compile time. An HRESULT is a signed 32-bit value: failure codes have the high bit
 * set and so are negative.
 */
#pragma once
// Basic types of COM and OLE Automation: result codes, interface and class identifiers, the
// automation scalar types.

#include "platform/win32/types.h"

#include <cstdint>

using SCODE = LONG;
using VARTYPE = std::uint16_t;
// Automation's boolean: VARIANT_TRUE (-1) or VARIANT_FALSE (0). The member tables of
// dispatch_table.h take a `short` parameter to be one.
using VARIANT_BOOL = short;
using DISPID = LONG;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Reinterprets the 32-bit pattern as a signed HRESULT, so 0x80004005 becomes a negative value that
// FAILED reports as a failure.
constexpr HRESULT MakeResult(std::uint32_t code) {
    return static_cast<HRESULT>(code);
}
// Any non-negative result succeeds, including S_FALSE.
constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}
constexpr bool FAILED(HRESULT result) {
    return result < 0;
}
// A Win32 error code as an HRESULT (facility 7).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    // A value that is zero or already negative as a LONG passes unchanged, so 0 stays S_OK.
    // Otherwise the low 16 bits go into facility 7 with the failure bit set: 5 becomes 0x80070005,
    // the same as E_ACCESSDENIED.
    return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error)
                                         : MakeResult((error & 0xFFFF) | 0x80070000);
}

constexpr HRESULT S_OK = 0;
// A success code (non-negative) that still tells the caller "no" or "nothing done".
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002);
constexpr HRESULT E_POINTER = MakeResult(0x80004003);
constexpr HRESULT E_ABORT = MakeResult(0x80004004);
constexpr HRESULT E_FAIL = MakeResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeResult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = MakeResult(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeResult(0x80040151);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeResult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeResult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeResult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeResult(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeResult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeResult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeResult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeResult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeResult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeResult(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = MakeResult(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = MakeResult(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = MakeResult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeResult(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeResult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeResult(0x8002000F);
constexpr HRESULT SELFREG_E_CLASS = MakeResult(0x80040201);
constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeResult(0x8002801C);

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_NULL = GUID_NULL;

// Compares with GUID's own operator==, so both helpers match exactly when every field is equal.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
