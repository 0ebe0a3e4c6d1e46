/*
 * Registers and unregisters a type library by building a registry script for it. LibraryScript
 * writes the script with %NAME% placeholders and puts each value into the replacements map, so
 * library and interface names never become script text. RegisterTypeLibrary and
 * UnregisterTypeLibrary run the same script in the two modes.
 */
#include "platform/com/type_library.h"

#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/kernel/rtl.h"

namespace vsp::com {

namespace {

// The automation marshaller, the proxy of every dual interface.
constexpr const char* kAutomationProxy = "{00020424-0000-0000-C000-000000000046}";

std::string GuidText(const GUID& guid) {
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return Utf8(text);
}

// The script that registers the library; the texts come in as replacements, so nothing in
// them is read as script.
std::string LibraryScript(const TypeLibraryInfo& library,
                          std::map<std::string, std::string>* replacements) {
    std::string version =
        std::to_string(library.majorVersion) + "." + std::to_string(library.minorVersion);
    // HELPDIR is the module path up to its last slash or backslash: C:\dir\m.dll gives C:\dir. A
    // path with no separator, such as the empty MODULE of unregistering, gives an empty HELPDIR.
    std::string folder = (*replacements)["MODULE"];
    size_t slash = folder.find_last_of("\\/");
    (*replacements)["HELPDIR"] =
        slash == std::string::npos ? std::string() : folder.substr(0, slash);
    (*replacements)["LIBID"] = GuidText(library.libid);
    (*replacements)["HELPSTRING"] = library.helpString;
    (*replacements)["VERSION"] = version;
    std::string script = "HKCR\n{\n NoRemove TypeLib\n {\n  %LIBID%\n  {\n"
                         "   %VERSION% = s '%HELPSTRING%'\n   {\n"
                         "    0 { win32 = s '%MODULE%' }\n"
                         "    FLAGS = s '0'\n    HELPDIR = s '%HELPDIR%'\n   }\n  }\n }\n"
                         " NoRemove Interface\n {\n";
    // Placeholders are numbered by position (IID0, NAME0, IID1 and so on), so each interface gets
    // its own values within one shared map.
    for (size_t i = 0; i < library.interfaces.size(); ++i) {
        std::string index = std::to_string(i);
        (*replacements)["IID" + index] = GuidText(library.interfaces[i].iid);
        (*replacements)["NAME" + index] = library.interfaces[i].name;
        script += "  ForceRemove %IID" + index + "% = s '%NAME" + index +
                  "%'\n  {\n   ProxyStubClsid32 = s '" + kAutomationProxy +
                  "'\n   TypeLib = s '%LIBID%'\n   {\n    val Version = s '%VERSION%'\n   }\n  }\n";
    }
    script += " }\n}\n";
    return script;
}

} // namespace

HRESULT RegisterTypeLibrary(const TypeLibraryInfo& library, const std::string& modulePath) {
    std::map<std::string, std::string> replacements{{"MODULE", modulePath}};
    std::string script = LibraryScript(library, &replacements);
    HRESULT result = RunRegistryScript(script, replacements, RegistryScriptMode::Register);
    // Whatever the script reports, any failure becomes TYPE_E_REGISTRYACCESS.
    return FAILED(result) ? TYPE_E_REGISTRYACCESS : S_OK;
}

HRESULT UnregisterTypeLibrary(const TypeLibraryInfo& library) {
    std::map<std::string, std::string> replacements{{"MODULE", ""}};
    std::string script = LibraryScript(library, &replacements);
    HRESULT result = RunRegistryScript(script, replacements, RegistryScriptMode::Unregister);
    return FAILED(result) ? TYPE_E_REGISTRYACCESS : S_OK;
}

} // namespace vsp::com
