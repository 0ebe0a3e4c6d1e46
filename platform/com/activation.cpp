/*
 * Implements COM activation of in-process servers over the registry and the module loader. ProgIDs
 * resolve to CLSIDs under HKCR, following CurVer links first, and a CLSID resolves to an
 * InprocServer32 module file. CoGetClassObject loads that file once, keeps its handle in a
 * process-wide map, and asks its DllGetClassObject for the factory. CoCreateInstance asks that
 * factory for one object. A per-thread count kept by CoInitialize gates activation, and
 * CoFreeUnusedLibraries walks the map to unload servers.
 */
#include "platform/com/activation.h"

#include "platform/com/bstr.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// CurVer links followed at most.
constexpr int kMaximumCurVerDepth = 4;
// ProgIDs are at most this long, as the platform allows.
constexpr size_t kMaximumProgIdLength = 39;
// Registry texts read here are at most this long (module paths, ProgIDs, CLSIDs).
constexpr DWORD kMaximumText = 1024;

thread_local int t_initialized = 0;

// The servers CoGetClassObject loaded, by module file (lower case); one module reference each.
std::mutex g_serversLock;
std::map<std::string, HMODULE> g_servers;

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// The default value (REG_SZ or REG_EXPAND_SZ) of HKCR\<path>; false when absent.
bool ReadClassesText(const std::u16string& path, std::u16string* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The buffer holds 513 zeroed WCHARs (1026 bytes) while only 1024 bytes are offered to the
    // query, so space past any value read stays zero.
    WCHAR buffer[kMaximumText / 2 + 1] = {};
    DWORD size = kMaximumText;
    DWORD type = 0;
    LONG result =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    *text = std::u16string(buffer, size / sizeof(WCHAR));
    // The size is in bytes and a stored value often includes its terminator, so trailing NULs are
    // trimmed: 10 bytes holding "ABCD\0" give 5 units, then "ABCD".
    while (!text->empty() && text->back() == u'\0')
        text->pop_back();
    return true;
}

// A backslash is refused because the name is joined into HKCR key paths, where it would reach a
// different subkey.
bool IsPlausibleProgId(std::u16string_view progId) {
    return !progId.empty() && progId.size() <= kMaximumProgIdLength &&
           progId.find(u'\\') == std::u16string_view::npos;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
    // The first call on a thread gives S_OK and later ones S_FALSE; the flags are ignored.
    return t_initialized++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initialized > 0)
        --t_initialized;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    if (text == nullptr || size < 39)
        return 0;
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    // The loop also copies narrow[38], the NUL snprintf wrote (38 characters of text), and
    // widening each ASCII byte is exact.
    for (int i = 0; i < 39; ++i)
        text[i] = static_cast<OLECHAR>(narrow[i]);
    return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr)
        return E_INVALIDARG;
    std::u16string wide(text);
    // The length is capped at 64 characters (128 bytes) to fit the USHORT counts.
    UNICODE_STRING string{static_cast<USHORT>(std::min<size_t>(wide.size(), 64) * 2),
                          static_cast<USHORT>(std::min<size_t>(wide.size(), 64) * 2), wide.data()};
    return NT_SUCCESS(RtlGUIDFromString(&string, clsid)) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr)
        return E_INVALIDARG;
    std::u16string name(progId);
    if (!IsPlausibleProgId(name))
        return CO_E_CLASSSTRING;
    // At most four CurVer hops are taken, stopping when a link is absent or implausible, or names
    // the current ProgID again ignoring case. For example, A.B\CurVer = A.B.2, which has no
    // CurVer, then reads A.B.2\CLSID.
    for (int depth = 0; depth < kMaximumCurVerDepth; ++depth) {
        std::u16string current;
        if (!ReadClassesText(name + u"\\CurVer", &current) || !IsPlausibleProgId(current) ||
            vsp::EqualsIgnoringCase(current, name))
            break;
        name = current;
    }
    std::u16string text;
    if (!ReadClassesText(name + u"\\CLSID", &text))
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text.c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (progId == nullptr)
        return E_INVALIDARG;
    *progId = nullptr;
    std::u16string text;
    if (!ReadClassesText(u"CLSID\\" + GuidText(clsid) + u"\\ProgID", &text) || text.empty())
        return REGDB_E_CLASSNOTREG;
    // The caller owns the copy, NUL included, and frees it with CoTaskMemFree.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *progId = copy;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID iid, LPVOID* object) {
    if (object == nullptr)
        return E_INVALIDARG;
    *object = nullptr;
    if (t_initialized == 0)
        return CO_E_NOTINITIALIZED;
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    std::u16string path;
    if (!ReadClassesText(u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32", &path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    // The path is narrowed to Windows-1252 for LoadLibraryA, so characters 1252 cannot hold become
    // '?'.
    std::string file = vsp::ToAnsi(path);
    HMODULE module = nullptr;
    {
        // Lookup and load happen under one lock, so two threads asking for the same server load it
        // once and store one handle.
        std::lock_guard guard(g_serversLock);
        auto found = g_servers.find(Lower(file));
        if (found != g_servers.end()) {
            module = found->second;
        } else {
            module = LoadLibraryA(file.c_str());
            if (module == nullptr)
                return CO_E_DLLNOTFOUND;
            g_servers[Lower(file)] = module;
        }
    }
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (getClassObject == nullptr)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (object == nullptr)
        return E_INVALIDARG;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory));
    if (FAILED(result))
        return result;
    // The factory serves only this call, so its reference is released whatever CreateInstance
    // returns.
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return result;
}

void CoFreeUnusedLibraries() {
    std::lock_guard guard(g_serversLock);
    for (auto it = g_servers.begin(); it != g_servers.end();) {
        auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(
            GetProcAddress(it->second, "DllCanUnloadNow"));
        // A server without DllCanUnloadNow stays loaded; erase returns the next entry so the walk
        // goes on.
        if (canUnloadNow != nullptr && canUnloadNow() == S_OK) {
            FreeLibrary(it->second);
            it = g_servers.erase(it);
        } else {
            ++it;
        }
    }
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}
