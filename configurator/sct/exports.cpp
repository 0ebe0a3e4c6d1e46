// The library entry and the four exports of Sct as an in-process automation server: the
// class factory of SCT, the unload check, and self-registration by the registry script.

#include "configurator/sct/sct_object.h"
#include "platform/com/activation.h"
#include "platform/com/registrar.h"
#include "platform/ui/resources.h"
#include "platform/win32/module.h"

namespace {

// The registration resource.
constexpr char kRegistryScript[] = R"(HKCR
{
    Sct.SCT.1 = s 'SCT Object'
    {
        CLSID = s '{5C7A2E41-91D3-4B6F-8E12-3F0A6C9D2B71}'
    }
    Sct.SCT = s 'SCT Object'
    {
        CLSID = s '{5C7A2E41-91D3-4B6F-8E12-3F0A6C9D2B71}'
        CurVer = s 'Sct.SCT.1'
    }
    NoRemove CLSID
    {
        ForceRemove {5C7A2E41-91D3-4B6F-8E12-3F0A6C9D2B71} = s 'SCT Object'
        {
            ProgID = s 'Sct.SCT.1'
            VersionIndependentProgID = s 'Sct.SCT'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
}
)";

HINSTANCE g_module = nullptr;

// A reference a client holds on the class factory keeps the library loaded.
vsp::com::ModuleClassFactory g_factory(&sct::SctObject::Create, &sct::AddModuleReference,
                                       &sct::RemoveModuleReference);

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) VSP_EXPORT_AS("DllMain");
HRESULT DllCanUnloadNow() VSP_EXPORT_AS("DllCanUnloadNow");
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
    VSP_EXPORT_AS("DllGetClassObject");
HRESULT DllRegisterServer() VSP_EXPORT_AS("DllRegisterServer");
HRESULT DllUnregisterServer() VSP_EXPORT_AS("DllUnregisterServer");

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

HRESULT DllCanUnloadNow() {
    return sct::ModuleReferences() == 0 ? S_OK : S_FALSE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    return g_factory.GetClassObject(clsid, CLSID_SCT, iid, object);
}

HRESULT DllRegisterServer() {
    return vsp::com::RegisterModule(g_module, kRegistryScript,
                                    vsp::com::RegistryScriptMode::Register);
}

HRESULT DllUnregisterServer() {
    return vsp::com::RegisterModule(g_module, kRegistryScript,
                                    vsp::com::RegistryScriptMode::Unregister);
}

} // extern "C"
