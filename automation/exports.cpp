// The library entry and the four exports of an in-process automation server: the class
// factory of PortManager, the unload check, and self-registration with the registry script and
// the type library's description; the type library itself as the module's resource.

#include "automation/interfaces.h"
#include "automation/messages.h"
#include "automation/module_state.h"
#include "automation/port_manager.h"
#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/com/type_info.h"
#include "platform/com/type_library.h"
#include "platform/ui/resources.h"
#include "platform/win32/module.h"

namespace {

using namespace portman;

// The registration resource (REGISTRY 101).
constexpr char kRegistryScript[] = R"(HKCR
{
    Ombrel.PortManager.1 = s 'PortManager Class'
    {
        CLSID = s '{8E2D6A11-3B7C-4E51-9A0F-21C4D7B5E301}'
    }
    Ombrel.PortManager = s 'PortManager Class'
    {
        CLSID = s '{8E2D6A11-3B7C-4E51-9A0F-21C4D7B5E301}'
        CurVer = s 'Ombrel.PortManager.1'
    }
    NoRemove CLSID
    {
        ForceRemove {8E2D6A11-3B7C-4E51-9A0F-21C4D7B5E301} = s 'PortManager Class'
        {
            ProgID = s 'Ombrel.PortManager.1'
            VersionIndependentProgID = s 'Ombrel.PortManager'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{8E2D6A10-3B7C-4E51-9A0F-21C4D7B5E301}'
        }
    }
}
)";

// The type library (TYPELIB 1): the class, the dual interfaces with their members, and the
// enumerations the properties take, each with its help string.
const vsp::com::TypeLibraryInfo& TypeLibrary() {
    using vsp::com::TableOf;
    // The library is built once on first use and shared by DllMain's resource step, registration
    // and unregistration, so all three describe the same library, version 1.0. Each interface's
    // members come from its dispatch table. The name pairs after a table give the properties whose
    // type is one of the enumerations listed at the end, and the single class exposes only
    // IPortManager.
    static const vsp::com::TypeLibraryInfo library{
        LIBID_PORTMANLib,
        1,
        0,
        "PortMan 1.0 Type Library",
        {
            {IPortManager::kIid, "IPortManager", "IPortManager Interface",
             &TableOf<IPortManager>()},
            {IVSPort::kIid,
             "IVSPort",
             "IVSPort Interface",
             &TableOf<IVSPort>(),
             {{"LastError", "VSPErrorEnum"}}},
            {IVSPortConfig::kIid,
             "IVSPortConfig",
             "IVSPortConfig Interface",
             &TableOf<IVSPortConfig>(),
             {{"TxErrorHandling", "TxErrorHandlingEnum"},
              {"TransportProtocol", "TransportProtocolEnum"},
              {"OnTheFlyCommands", "OnTheFlyCommandsEnum"},
              {"RoutingMode", "RoutingModeEnum"},
              {"ConnectionMode", "ConnectionModeEnum"},
              {"DestinationMode", "DestinationModeEnum"}}},
            {IVSPStopChars::kIid, "IVSPStopChars", "IVSPStopChars Interface",
             &TableOf<IVSPStopChars>()},
            {IVSPStopChar::kIid, "IVSPStopChar", "IVSPStopChar Interface",
             &TableOf<IVSPStopChar>()},
            {IVSPDestinations::kIid, "IVSPDestinations", "IVSPDestinations Interface",
             &TableOf<IVSPDestinations>()},
            {IVSPDestinationEntry::kIid, "IVSPDestinationEntry", "IVSPDestinationEntry Interface",
             &TableOf<IVSPDestinationEntry>()},
        },
        "PORTMANLib",
        {{CLSID_PortManager, "PortManager", "PortManager Class", {IPortManager::kIid}}},
        {
            {"TxErrorHandlingEnum",
             "Tx error handling",
             {{"tehPromptUser", tehPromptUser}, {"tehAutoDiscard", tehAutoDiscard}}},
            {"TransportProtocolEnum", "Transport protocol", {{"tpUDP", tpUDP}, {"tpTCP", tpTCP}}},
            {"OnTheFlyCommandsEnum",
             "On-the-fly commands",
             {{"ofcDisabled", ofcDisabled},
              {"ofcOutOfBand", ofcOutOfBand},
              {"ofcInBand", ofcInBand},
              {"ofcFFEscape", ofcFFEscape}}},
            {"RoutingModeEnum",
             "Routing mode",
             {{"rmServer", rmServer}, {"rmClientServer", rmClientServer}, {"rmClient", rmClient}}},
            {"ConnectionModeEnum",
             "Connection mode",
             {{"cmImmediatly", cmImmediatly}, {"cmOnData", cmOnData}}},
            {"DestinationModeEnum",
             "Destination mode",
             {{"dmSingleDestination", dmSingleDestination},
              {"dmMultiDestination", dmMultiDestination}}},
            {"VSPErrorEnum",
             "Virtual Serial Port error",
             {{"vspNoError", vspNoError},
              {"vspInvalidConfiguration", vspInvalidConfiguration},
              {"vspCommPortNameIsInUse", vspCommPortNameIsInUse},
              {"vspDataPortIsInUse", vspDataPortIsInUse},
              {"vspControlPortIsInUse", vspControlPortIsInUse},
              {"vspUnableToSubstituteCommPort", vspUnableToSubstituteCommPort}}},
        }};
    return library;
}

// This is the one class factory; it is given PortManager::Create to make objects, plus the
// module's AddObject and RemoveObject hooks.
vsp::com::ModuleClassFactory g_factory(&PortManager::Create, &AddObject, &RemoveObject);

} // namespace

extern "C" {

// Each export is declared first with VSP_EXPORT_AS, which gives it its name, and is then defined
// below with C linkage.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) VSP_EXPORT_AS("DllMain");
HRESULT DllCanUnloadNow() VSP_EXPORT_AS("DllCanUnloadNow");
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
    VSP_EXPORT_AS("DllGetClassObject");
HRESULT DllRegisterServer() VSP_EXPORT_AS("DllRegisterServer");
HRESULT DllUnregisterServer() VSP_EXPORT_AS("DllUnregisterServer");

// On attach, this sets up module state, message texts, the type library resource and version
// information before any COM call can arrive. On detach, it removes the type library resource and
// then ends the module state. Thread notifications are ignored.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeModule(instance);
        RegisterMessages(instance);
        vsp::com::AddTypeLibraryResource(instance, TypeLibrary());
        // The empty OLESelfRegister value marks the module as one that registers itself through
        // DllRegisterServer.
        vsp::ui::SetVersionInfo("PortMan.dll", 0x040904B0,
                                {{"CompanyName", "Ombrel"},
                                 {"FileDescription", "PortMan Module"},
                                 {"FileVersion", "1.0.0.1"},
                                 {"InternalName", "PortMan"},
                                 {"OriginalFilename", "PortMan.dll"},
                                 {"ProductName", "PortMan Module"},
                                 {"ProductVersion", "1.0.0.1"},
                                 {"OLESelfRegister", ""}});
    } else if (reason == DLL_PROCESS_DETACH) {
        vsp::com::RemoveTypeLibraryResource(instance);
        EndModule();
    }
    // Refusal of an unsupported system happens when the object is created.
    return TRUE;
}

// The module may be unloaded only while none of its objects are alive; S_FALSE keeps it loaded.
HRESULT DllCanUnloadNow() {
    return ObjectCount() == 0 ? S_OK : S_FALSE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    // Both the requested class and CLSID_PortManager, the only class this module serves, go to the
    // factory.
    return g_factory.GetClassObject(clsid, CLSID_PortManager, iid, object);
}

HRESULT DllRegisterServer() {
    // The registry script runs first; if it fails, its error is returned and the type library is
    // not registered.
    HRESULT result = vsp::com::RegisterModule(ModuleHandle(), kRegistryScript,
                                              vsp::com::RegistryScriptMode::Register);
    if (FAILED(result))
        return result;
    // The type library is registered under the module's own file path, where its resource was
    // added at load.
    return vsp::com::RegisterTypeLibrary(TypeLibrary(), vsp::com::ModuleFilePath(ModuleHandle()));
}

HRESULT DllUnregisterServer() {
    // Both steps run whatever the first one returns; only the result of the type library step
    // reaches the caller.
    vsp::com::RegisterModule(ModuleHandle(), kRegistryScript,
                             vsp::com::RegistryScriptMode::Unregister);
    return vsp::com::UnregisterTypeLibrary(TypeLibrary());
}

} // extern "C"
