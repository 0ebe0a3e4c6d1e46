/*
 * Implements a class factory whose reference counting goes to module-wide counters, with
 * GetClassObject serving as the body of a server's DllGetClassObject.
 */
#include "platform/com/class_factory.h"

namespace vsp::com {

HRESULT ModuleClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

HRESULT ModuleClassFactory::GetClassObject(REFCLSID requested, REFCLSID served, REFIID iid,
                                           void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // A class other than the served one is refused before any reference is taken.
    if (requested != served)
        return CLASS_E_CLASSNOTAVAILABLE;
    return QueryInterface(iid, object);
}

ULONG ModuleClassFactory::AddRef() {
    m_addReference();
    // The returned counts are fixed values; only the module's references, through the counters,
    // are really counted.
    return 2;
}

ULONG ModuleClassFactory::Release() {
    m_removeReference();
    return 1;
}

HRESULT ModuleClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return m_create(iid, object);
}

HRESULT ModuleClassFactory::LockServer(BOOL lock) {
    if (lock)
        m_addReference();
    else
        m_removeReference();
    return S_OK;
}

} // namespace vsp::com
