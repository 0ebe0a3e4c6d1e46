#pragma once
// Registration of a type library's description, without a binary type library: the keys that
// tell tools a library and its interfaces exist (HKCR\TypeLib\{LIBID}\<major>.<minor> with its
// help string, "0\win32" = the module, FLAGS and HELPDIR; HKCR\Interface\{IID} with its name,
// the automation marshaller as proxy and the library). The members themselves are known by
// their objects' dispatch tables (dispatch_table.h).

#include "platform/com/types.h"

#include <string>
#include <vector>

namespace vsp::com {

struct TypeLibraryInterface {
    IID iid;
    std::string name;
};

struct TypeLibraryInfo {
    GUID libid;
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    std::string helpString;
    std::vector<TypeLibraryInterface> interfaces; // the ones the library declares
};

// `modulePath` is the module's file name (GetModuleFileName).
HRESULT RegisterTypeLibrary(const TypeLibraryInfo& library, const std::string& modulePath);
HRESULT UnregisterTypeLibrary(const TypeLibraryInfo& library);

} // namespace vsp::com
