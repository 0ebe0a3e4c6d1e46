/*
 * Keeps one error-information object per thread. CreateErrorInfo makes an object that is filled
 * through its ICreateErrorInfo setters and read through its IErrorInfo getters. SetErrorInfo
 * stores a reference to it in the calling thread's slot, and GetErrorInfo hands that reference to
 * the caller and empties the slot. AtlSetErrorInfo runs the whole sequence in one call. The slot
 * is thread_local, so one thread never sees another's error, and it releases whatever it still
 * holds when the thread ends.
 */
#include "platform/com/error_info.h"

#include "platform/com/activation.h"
#include "platform/kernel/sync.h"

#include <string>

namespace {

// One object serves both interfaces. The setters copy the text into UTF-16 strings, so the
// caller's buffers need not outlive the calls.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // IUnknown is answered with the IErrorInfo base, so every IUnknown query on this object
        // yields the same pointer.
        if (iid == IID_IUnknown || iid == IErrorInfo::kIid)
            *object = static_cast<IErrorInfo*>(this);
        else if (iid == ICreateErrorInfo::kIid)
            *object = static_cast<ICreateErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG Release() override {
        // The destructor is private, so Release is the only way the object is freed, once the last
        // reference goes.
        LONG count = InterlockedDecrement(&m_references);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr)
            return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Copy(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return Copy(m_description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(m_helpFile, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (helpContext == nullptr)
            return E_INVALIDARG;
        *helpContext = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Store(source, m_source); }
    HRESULT SetDescription(LPOLESTR description) override {
        return Store(description, m_description);
    }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Store(helpFile, m_helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        m_helpContext = helpContext;
        return S_OK;
    }

private:
    ~ErrorInfo() = default;

    // Each call allocates a fresh BSTR that the caller then owns. A failed allocation gives
    // E_OUTOFMEMORY with *out null.
    static HRESULT Copy(const std::u16string& text, BSTR* out) {
        if (out == nullptr)
            return E_INVALIDARG;
        *out = vsp::com::AllocString(text);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // A null text stores an empty string. A longer text is cut to kMaximumStringLength characters
    // and the call still succeeds.
    static HRESULT Store(LPOLESTR text, std::u16string& field) {
        field = text != nullptr ? std::u16string(text) : std::u16string();
        if (field.size() > vsp::com::kMaximumStringLength)
            field.resize(vsp::com::kMaximumStringLength);
        return S_OK;
    }

    // Starts at 1 because that first reference belongs to whoever called CreateErrorInfo.
    LONG m_references = 1;
    GUID m_guid = GUID_NULL;
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// The slot of each thread; it holds one reference.
struct ErrorSlot {
    IErrorInfo* info = nullptr;
    ~ErrorSlot() {
        if (info != nullptr)
            info->Release();
    }
};
thread_local ErrorSlot t_slot;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** created) {
    if (created == nullptr)
        return E_INVALIDARG;
    *created = new ErrorInfo();
    return S_OK;
}

// The new object gains its reference before the old one loses its own, so storing the object
// already in the slot never frees it.
HRESULT SetErrorInfo(DWORD, IErrorInfo* errorInfo) {
    if (errorInfo != nullptr)
        errorInfo->AddRef();
    IErrorInfo* old = t_slot.info;
    t_slot.info = errorInfo;
    if (old != nullptr)
        old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** errorInfo) {
    if (errorInfo == nullptr)
        return E_INVALIDARG;
    *errorInfo = t_slot.info;
    t_slot.info = nullptr;
    return *errorInfo != nullptr ? S_OK : S_FALSE;
}

// Failures to build the object are swallowed; the caller's result comes back whatever happens.
HRESULT AtlSetErrorInfo(REFCLSID clsid, LPCOLESTR description, DWORD helpContext,
                        LPCOLESTR helpFile, REFIID iid, HRESULT result) {
    vsp::com::ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Receive())))
        return result;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    } else {
        // 40 characters hold the 38-character braced GUID text plus its terminator.
        OLECHAR text[40];
        StringFromGUID2(clsid, text, 40);
        create->SetSource(text);
    }
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpFile(const_cast<LPOLESTR>(helpFile));
    create->SetHelpContext(helpContext);
    vsp::com::ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    SetErrorInfo(0, info.Get());
    return result;
}
