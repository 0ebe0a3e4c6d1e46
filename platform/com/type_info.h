#pragma once
// Type information: what a type library declares (its classes, its interfaces with their
// members, its enumerations, each with its help string), read by tools and scripts through
// ITypeLib and ITypeInfo. A module declares its type library as a resource of its own when it
// is loaded (AddTypeLibraryResource, from the description of type_library.h); LoadTypeLib
// reads it from the module's file, LoadRegTypeLib finds the file through the registration,
// and an object's IDispatch offers its interface's type information (GetTypeInfo) when a
// loaded module's type library declares that interface.
//
// The descriptors are the platform's, cut down to what this model fills in: a type's kind,
// GUID, counts and flags; a member's DISPID, kind, parameter types (with the optional ones
// marked) and result type; an enumeration constant's value.

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/win32/types.h"

using MEMBERID = LONG;
using HREFTYPE = DWORD;
constexpr MEMBERID MEMBERID_NIL = -1;

enum TYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum INVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND { FUNC_DISPATCH = 4 };
enum VARKIND { VAR_CONST = 2 };

constexpr WORD TYPEFLAG_FCANCREATE = 0x0002;
constexpr WORD TYPEFLAG_FDUAL = 0x0040;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801D);

// A type the library itself declares (an enumeration), found by its HREFTYPE.
constexpr VARTYPE VT_USERDEFINED = 29;

struct TYPEDESC {
    VARTYPE vt;        // VT_VOID for a member without a result
    HREFTYPE hreftype; // for VT_USERDEFINED: GetRefTypeInfo gives the type
};

struct ELEMDESC {
    TYPEDESC tdesc;
    USHORT wParamFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

struct FUNCDESC {
    MEMBERID memid;
    ELEMDESC* lprgelemdescParam; // cParams of them
    FUNCKIND funckind;
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT cParamsOpt;
    ELEMDESC elemdescFunc; // the result
};

struct VARDESC {
    MEMBERID memid;
    VARIANT* lpvarValue; // a constant's value
    ELEMDESC elemdescVar;
    VARKIND varkind;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
    static constexpr IID kIid = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** function) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** variable) = 0;
    // The member's name (this model keeps no parameter names).
    virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT most, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    // MEMBERID_NIL: the type's own name and help string. Any pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* helpString,
                                     DWORD* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* function) = 0;
    virtual void ReleaseVarDesc(VARDESC* variable) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    static constexpr IID kIid = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attributes) = 0;
    // Index -1: the library's own name and help string.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* helpString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attributes) = 0;

protected:
    ~ITypeLib() = default;
};

// The type library of a module file (loaded for as long as the library object lives).
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library);
// The registered type library (HKCR\TypeLib\{LIBID}\<major>.<minor>\0\win32).
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID locale, ITypeLib** library);

namespace vsp::com {

struct TypeLibraryInfo;

// The module's type library resource, copied from `library`; a module adds it when it is
// loaded and removes it when it is unloaded.
void AddTypeLibraryResource(HMODULE module, const TypeLibraryInfo& library);
void RemoveTypeLibraryResource(HMODULE module);
// The type information of interface `iid` from the type library of a loaded module that
// declares it; TYPE_E_ELEMENTNOTFOUND when none does. `typeInfo` may be null (is there one?).
HRESULT TypeInfoOfInterface(REFIID iid, ITypeInfo** typeInfo);

} // namespace vsp::com
