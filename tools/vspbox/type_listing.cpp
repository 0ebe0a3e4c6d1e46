/*
 * Turns COM type information into readable text. LibraryOf resolves a ProgID to its class ID,
 * reads that class's TypeLib key, and takes the first version registered under TypeLib\{libid},
 * then loads the library with LoadRegTypeLib. DescribeLibrary prints a library line and then, for
 * each type info, DescribeType, which lists the implemented interfaces, the functions through
 * FunctionLine, and the variables as constants. DescribeMembers reuses DescribeType for the first
 * type info an IDispatch object offers. ListTypeLibrary does its work inside an inner scope, so
 * the library pointer is released before the machine's Shutdown runs.
 */
#include "tools/vspbox/type_listing.h"

#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/type_info.h"
#include "platform/win32/registry.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace vspbox {

namespace {

using vsp::com::Bstr;
using vsp::com::ComPtr;

// A type's members stand in a column this wide before their help strings.
constexpr std::size_t kColumn = 48;

// The name of a value's type; one the library declares (an enumeration) by its own name.
std::string TypeName(ITypeInfo* owner, const TYPEDESC& description) {
    VARTYPE type = description.vt;
    ComPtr<ITypeInfo> declared;
    // If the reference cannot be resolved, a user-defined type falls through to the switch and
    // prints as its number, "type 29".
    if (type == VT_USERDEFINED &&
        SUCCEEDED(owner->GetRefTypeInfo(description.hreftype, declared.Receive()))) {
        Bstr name;
        declared->GetDocumentation(MEMBERID_NIL, name.Receive(), nullptr, nullptr, nullptr);
        return Printable(name.Ansi());
    }
    // VT_ARRAY is a flag over the element type, and VT_TYPEMASK strips the flags. A SAFEARRAY of
    // VT_UI1 reads as "byte list"; any other element type reads as "array". Other flag
    // combinations such as VT_BYREF|VT_I4 reach the default case as "type 16387".
    if ((type & VT_ARRAY) != 0)
        return (type & VT_TYPEMASK) == VT_UI1 ? "byte list" : "array";
    switch (type) {
    case VT_I4:
        return "long";
    case VT_UI1:
        return "byte";
    case VT_BOOL:
        return "boolean";
    case VT_BSTR:
        return "text";
    case VT_DISPATCH:
        return "object";
    case VT_UNKNOWN:
        return "unknown";
    case VT_VARIANT:
        return "variant";
    default:
        return "type " + std::to_string(type);
    }
}

std::string GuidText(const GUID& guid) {
    // StringFromGUID2 writes the braced form, which is 38 characters plus the terminator, so 40
    // characters is enough.
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return vsp::Utf8(text);
}

// Name and help string of a member (MEMBERID_NIL: of the type).
void Documentation(ITypeInfo* type, MEMBERID member, std::string* name, std::string* help) {
    Bstr ownName;
    Bstr ownHelp;
    type->GetDocumentation(member, ownName.Receive(), ownHelp.Receive(), nullptr, nullptr);
    *name = Printable(ownName.Ansi());
    *help = Printable(ownHelp.Ansi());
}

std::string Quoted(const std::string& help) {
    // An empty help string prints nothing rather than a pair of empty quotes.
    return help.empty() ? std::string() : "\"" + help + "\"";
}

std::string Padded(std::string text) {
    // Pads to kColumn but always leaves at least one space. A 10-character line grows to 48, and a
    // 50-character line becomes 51.
    text.resize(std::max(text.size() + 1, kColumn), ' ');
    return text;
}

// "get Items(long) -> object" and its help string.
std::string FunctionLine(ITypeInfo* type, const FUNCDESC& function) {
    std::string name;
    std::string help;
    Documentation(type, function.memid, &name, &help);
    // Any kind that is neither a property get nor a function is labelled "put",
    // INVOKE_PROPERTYPUTREF included.
    std::string line = function.invkind == INVOKE_PROPERTYGET ? "get "
                       : function.invkind == INVOKE_FUNC      ? "call "
                                                              : "put ";
    line += name;
    // A put's value is its last parameter; the others are its indexes.
    SHORT shown = function.invkind == INVOKE_PROPERTYPUT ? function.cParams - 1 : function.cParams;
    if (shown > 0) {
        line += "(";
        for (SHORT i = 0; i < shown; ++i) {
            const ELEMDESC& parameter = function.lprgelemdescParam[i];
            std::string text = TypeName(type, parameter.tdesc);
            if ((parameter.wParamFlags & PARAMFLAG_FOPT) != 0)
                text = "[" + text + "]";
            line += (i == 0 ? "" : ", ") + text;
        }
        line += ")";
    }
    // Only INVOKE_PROPERTYPUT gets the " = value" form. Every other kind shows its return type
    // unless that type is void.
    if (function.invkind == INVOKE_PROPERTYPUT && function.cParams > 0)
        line += " = " + TypeName(type, function.lprgelemdescParam[function.cParams - 1].tdesc);
    else if (function.elemdescFunc.tdesc.vt != VT_VOID)
        line += " -> " + TypeName(type, function.elemdescFunc.tdesc);
    // Two spaces of indent, then the padded signature, then the quoted help string.
    return "  " + Padded(line) + Quoted(help) + "\n";
}

std::string ConstantText(LONG value) {
    // Negative values are shown as eight hex digits after "&H", so -1 prints as "&HFFFFFFFF".
    // Sixteen bytes hold those 10 characters and the terminator.
    if (value >= 0)
        return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, "&H%08X", static_cast<unsigned>(value));
    return text;
}

// One type: its kind, name, GUID and help string, then its members.
std::string DescribeType(ITypeInfo* type) {
    TYPEATTR* attributes = nullptr;
    // A type whose attributes cannot be read contributes empty text.
    if (FAILED(type->GetTypeAttr(&attributes)))
        return {};
    std::string name;
    std::string help;
    Documentation(type, MEMBERID_NIL, &name, &help);
    // Every type kind other than coclass and enum is labelled "interface", including dispatch
    // interfaces, records, aliases and modules.
    std::string kind = attributes->typekind == TKIND_COCLASS ? "coclass "
                       : attributes->typekind == TKIND_ENUM  ? "enum "
                                                             : "interface ";
    std::string text = kind + name;
    if (attributes->guid != GUID_NULL)
        text += " " + GuidText(attributes->guid);
    text += ": " + Quoted(help) + "\n";
    for (UINT i = 0; i < attributes->cImplTypes; ++i) {
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> implemented;
        INT flags = 0;
        // Implemented types whose reference cannot be resolved are skipped.
        if (FAILED(type->GetRefTypeOfImplType(i, &reference)) ||
            FAILED(type->GetRefTypeInfo(reference, implemented.Receive())))
            continue;
        // The result is ignored; flags stays 0 on failure, so the interface is then not marked
        // default.
        type->GetImplTypeFlags(i, &flags);
        std::string interfaceName;
        std::string interfaceHelp;
        Documentation(implemented.Get(), MEMBERID_NIL, &interfaceName, &interfaceHelp);
        text += std::string("  ") + ((flags & IMPLTYPEFLAG_FDEFAULT) != 0 ? "default " : "") +
                "interface " + interfaceName + "\n";
    }
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(type->GetFuncDesc(i, &function)))
            continue;
        text += FunctionLine(type, *function);
        // Each FUNCDESC is released right after its line is built. TYPEATTR is held until every
        // member has been listed.
        type->ReleaseFuncDesc(function);
    }
    for (UINT i = 0; i < attributes->cVars; ++i) {
        VARDESC* variable = nullptr;
        if (FAILED(type->GetVarDesc(i, &variable)))
            continue;
        std::string constant;
        std::string unused;
        // Only the name is used; a constant's help string is read into unused and discarded.
        Documentation(type, variable->memid, &constant, &unused);
        text += "  " + constant + " = " + ConstantText(variable->lpvarValue->lVal) + "\n";
        type->ReleaseVarDesc(variable);
    }
    type->ReleaseTypeAttr(attributes);
    return text;
}

// A value of the classes root: `key`'s default text; empty when there is none.
std::string ClassesText(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return {};
    char text[260] = {};
    // One byte is kept back from the reported size, so the zeroed buffer always ends in a
    // terminator. strnlen then stops at the first zero.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    LONG read =
        RegQueryValueExA(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(opened);
    // A value longer than 259 bytes, a missing default value, or a type other than REG_SZ
    // (REG_EXPAND_SZ included) all give empty text.
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(text, strnlen(text, sizeof text))
                                                   : std::string();
}

// The first version registered for the library ("1.0"); false when there is none.
bool RegisteredVersion(const std::string& libid, WORD* major, WORD* minor) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("TypeLib\\" + libid).c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return false;
    char name[64] = {};
    DWORD size = sizeof name;
    // Only the subkey at enumeration index 0 is read; it is whichever version the registry lists
    // first.
    LONG found = RegEnumKeyExA(opened, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(opened);
    unsigned high = 0;
    unsigned low = 0;
    // Both numbers must parse and fit in a WORD. "1.0" gives 1 and 0, while "1.a" scans only one
    // number and is rejected.
    if (found != ERROR_SUCCESS || std::sscanf(name, "%u.%u", &high, &low) != 2 || high > 0xFFFF ||
        low > 0xFFFF)
        return false;
    *major = static_cast<WORD>(high);
    *minor = static_cast<WORD>(low);
    return true;
}

// The type library of the class registered as `progId`; null with `error`.
ComPtr<ITypeLib> LibraryOf(const std::string& progId, std::string* error) {
    CLSID clsid{};
    std::u16string wide = vsp::Utf16(progId);
    if (FAILED(CLSIDFromProgID(wide.c_str(), &clsid))) {
        *error = "no class is registered as " + Printable(progId);
        return {};
    }
    // The class's TypeLib key holds the library GUID as text. CLSIDFromString parses it back into
    // a GUID below.
    std::string libidText = ClassesText("CLSID\\" + GuidText(clsid) + "\\TypeLib");
    CLSID libid{};
    std::u16string libidWide = vsp::Utf16(libidText);
    WORD major = 0;
    WORD minor = 0;
    ComPtr<ITypeLib> library;
    // Starting from this code means any missing step reports the library as not registered,
    // whether the key, the GUID text or the version is missing.
    HRESULT loaded = TYPE_E_LIBNOTREGISTERED;
    if (!libidText.empty() && SUCCEEDED(CLSIDFromString(libidWide.c_str(), &libid)) &&
        RegisteredVersion(libidText, &major, &minor))
        loaded = LoadRegTypeLib(libid, major, minor, 0, library.Receive());
    if (FAILED(loaded)) {
        *error = Printable(progId) + " has no registered type library (" +
                 Automation::Code(loaded) + ")";
        return {};
    }
    return library;
}

std::string DescribeLibrary(ITypeLib* library) {
    Bstr name;
    Bstr help;
    // Index -1 asks for the library's own name and help string rather than those of one of its
    // types.
    library->GetDocumentation(-1, name.Receive(), help.Receive(), nullptr, nullptr);
    TLIBATTR* attributes = nullptr;
    std::string text = "library " + Printable(name.Ansi());
    if (SUCCEEDED(library->GetLibAttr(&attributes))) {
        text += " " + std::to_string(attributes->wMajorVerNum) + "." +
                std::to_string(attributes->wMinorVerNum) + " " + GuidText(attributes->guid);
        library->ReleaseTLibAttr(attributes);
    }
    text += ": " + Quoted(Printable(help.Ansi())) + "\n";
    // Each type is preceded by a blank line. A type that cannot be fetched is skipped, and one
    // whose attributes fail adds only that blank line.
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> type;
        if (SUCCEEDED(library->GetTypeInfo(i, type.Receive())))
            text += "\n" + DescribeType(type.Get());
    }
    return text;
}

} // namespace

bool DescribeMembers(IDispatch* object, std::string* text) {
    UINT count = 0;
    ComPtr<ITypeInfo> type;
    // Only the first type info, in locale 0, is described. A null result despite success is
    // treated like a failure.
    if (FAILED(object->GetTypeInfoCount(&count)) || count == 0 ||
        FAILED(object->GetTypeInfo(0, 0, type.Receive())) || !type) {
        *text = "the object tells nothing of its members (it offers no type information)";
        return false;
    }
    *text = DescribeType(type.Get());
    return true;
}

int ListTypeLibrary(Context& context, const std::string& progId) {
    BootedMachine machine(context, NoPorts());
    int result = 0;
    {
        Automation& automation = machine.Automation();
        std::string error = automation.SetupError();
        ComPtr<ITypeLib> library;
        if (error.empty())
            library = LibraryOf(progId, &error);
        if (library) {
            std::cout << DescribeLibrary(library.Get());
        } else {
            std::cerr << "vspbox: " << error << "\n";
            result = 1;
        }
    }
    // A failed Shutdown turns an otherwise successful listing into exit status 1.
    return machine.Shutdown() ? result : 1;
}

} // namespace vspbox
