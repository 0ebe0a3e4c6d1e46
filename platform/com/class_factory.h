#pragma once
// IClassFactory: how an in-process server hands out new objects of its classes.

#include "platform/com/unknown.h"

struct IClassFactory : IUnknown {
    static constexpr IID kIid = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

constexpr IID IID_IClassFactory = IClassFactory::kIid;

// The exports of an in-process server, found by name.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();

namespace vsp::com {

// The class factory of one class of an in-process server: a single static object whose
// references and locks count as the module's, so that DllCanUnloadNow keeps the module loaded
// while a client holds it.
class ModuleClassFactory final : public IClassFactory {
public:
    using Creator = HRESULT (*)(REFIID iid, void** object);
    using Counter = void (*)();

    constexpr ModuleClassFactory(Creator create, Counter addModuleReference,
                                 Counter removeModuleReference)
        : m_create(create), m_addReference(addModuleReference),
          m_removeReference(removeModuleReference) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    // DllGetClassObject of a server whose one class is `served`: this factory for it,
    // CLASS_E_CLASSNOTAVAILABLE for any other.
    HRESULT GetClassObject(REFCLSID requested, REFCLSID served, REFIID iid, void** object);

private:
    Creator m_create;
    Counter m_addReference;
    Counter m_removeReference;
};

} // namespace vsp::com
