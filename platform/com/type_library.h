#pragma once
// A type library's description, without a binary type library, and its registration: the keys
// that tell tools a library and its interfaces exist (HKCR\TypeLib\{LIBID}\<major>.<minor> with
// its help string, "0\win32" = the module, FLAGS and HELPDIR; HKCR\Interface\{IID} with its
// name, the automation marshaller as proxy and the library). The members of an interface are
// those of its objects' dispatch table (dispatch_table.h), each with its help string; the
// module offers the whole description as its type library resource (type_info.h).

#include "platform/com/types.h"

#include <string>
#include <utility>
#include <vector>

namespace vsp::com {

class DispatchTable;

struct TypeLibraryInterface {
    IID iid;
    std::string name;
    std::string helpString = {};
    const DispatchTable* members = nullptr; // a dual interface's members
    // Properties whose value is of one of the library's enumerations: name, enumeration.
    std::vector<std::pair<std::string, std::string>> enumerations = {};
};

struct TypeLibraryConstant {
    std::string name;
    LONG value = 0;
};

struct TypeLibraryEnumeration {
    std::string name;
    std::string helpString;
    std::vector<TypeLibraryConstant> constants;
};

struct TypeLibraryClass {
    CLSID clsid;
    std::string name;
    std::string helpString;
    std::vector<IID> interfaces; // the first is the default one
};

struct TypeLibraryInfo {
    GUID libid;
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    std::string helpString;
    std::vector<TypeLibraryInterface> interfaces; // the ones the library declares
    std::string name = {};                        // as scripts name the library
    std::vector<TypeLibraryClass> classes = {};
    std::vector<TypeLibraryEnumeration> enumerations = {};
};

// `modulePath` is the module's file name (GetModuleFileName).
HRESULT RegisterTypeLibrary(const TypeLibraryInfo& library, const std::string& modulePath);
HRESULT UnregisterTypeLibrary(const TypeLibraryInfo& library);

} // namespace vsp::com
