/*
 * Reads and writes settings as values of a registry key, either the root or one subkey opened as a
 * group. OpenGroup swaps `m_current`, and ExchangeValue sends each value to StoreValue or
 * LoadValue, which both use that key. RegistryTypeOf turns the type word and its storage form into
 * the registry type both directions expect. The helpers in the anonymous namespace do the raw
 * reads (QueryData, with QueryText and QueryNumber on top) and writes (SetValue, SetText). Close
 * releases the current key only when it differs from the root, and the root only when closeRoot
 * was given; Attach and the destructor both depend on it.
 */
#include "applet/common/registry_exchange.h"

#include "applet/common/byte_buffer.h"
#include "applet/common/value_conversion.h"

#include <cstring>
#include <string>
#include <vector>

IMPLEMENT_DYNAMIC(CRegistryExchange, CConfigExchange)

namespace {

// Sentinel for "no key held", set by Close; IsOpen treats it like null, and Close and OpenGroup
// check it so it is not handed to RegCloseKey.
const HKEY kClosedKey = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);

// Storage forms as small numbers.
enum Form { kNatural = 0, kText = 1, kDword = 2, kBinary = 3 };

Form FormOf(CfgType type) {
    // The storage form sits above bit 16 of CfgStorageForm's result; a form above kBinary makes
    // RegistryTypeOf answer REG_NONE.
    return static_cast<Form>(CfgStorageForm(type) >> 16);
}

// The registry type a value of this type word is kept as; REG_NONE when it has no rule.
DWORD RegistryTypeOf(CfgType type) {
    // Integer and floating families are tested before the string and binary codes. For example,
    // CFG_STRING in kDword gives REG_DWORD, and CFG_BINARY in kDword gives REG_NONE, which
    // ExchangeValue refuses.
    Form form = FormOf(type);
    if (form > kBinary)
        return REG_NONE;
    CfgType code = CfgTypeCode(type);
    if (CfgIsIntegerCode(type))
        return form == kText ? REG_SZ : (form == kBinary ? REG_BINARY : REG_DWORD);
    if (CfgIsFloatingCode(type))
        return form == kBinary ? REG_BINARY : REG_SZ;
    if (code == CFG_STRING)
        return form == kDword ? REG_DWORD : (form == kBinary ? REG_BINARY : REG_SZ);
    if (code == CFG_BINARY)
        return form == kText ? REG_SZ : (form == kDword ? REG_NONE : REG_BINARY);
    return REG_NONE;
}

bool IsTextType(DWORD registryType) {
    // Loading accepts REG_EXPAND_SZ as text as well, though storing only writes REG_SZ.
    return registryType == REG_SZ || registryType == REG_EXPAND_SZ;
}

// The whole data of a value of the expected family; false when it is missing, of another
// registry type or unreadable. The size is asked first, and asked again if the value grew.
bool QueryData(HKEY key, LPCSTR name, DWORD expectedType, std::vector<BYTE>* data) {
    // The size is asked first and then the data. If the value grew between the two calls, the read
    // returns ERROR_MORE_DATA and the size is asked again; after four such races the value is
    // given up.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD registryType = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExA(key, name, nullptr, &registryType, nullptr, &size) != ERROR_SUCCESS)
            return false;
        // Only text is loosened to two registry types; a REG_BINARY value asked for as REG_DWORD
        // fails rather than being reinterpreted.
        bool matches =
            expectedType == REG_SZ ? IsTextType(registryType) : registryType == expectedType;
        if (!matches)
            return false;
        data->assign(size, 0);
        DWORD read = size;
        LONG status = RegQueryValueExA(key, name, nullptr, &registryType, data->data(), &read);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return false;
        // The second call reports the bytes actually written, which can be fewer than the first
        // size if the value shrank in between.
        data->resize(read);
        return true;
    }
    return false;
}

// A text value, up to its first NUL.
bool QueryText(HKEY key, LPCSTR name, CString* text) {
    std::vector<BYTE> data;
    if (!QueryData(key, name, REG_SZ, &data))
        return false;
    // Empty data (a hand-edited or imported registry holds such values) is an empty text.
    if (data.empty()) {
        *text = CString();
        return true;
    }
    const char* characters = reinterpret_cast<const char*>(data.data());
    *text = CString(std::string_view(characters, strnlen(characters, data.size())));
    return true;
}

// A REG_DWORD value; data shorter than 4 bytes is zero-filled.
bool QueryNumber(HKEY key, LPCSTR name, DWORD* number) {
    std::vector<BYTE> data;
    // More than 4 bytes fails. Fewer fill the low-order bytes of a zeroed DWORD on little-endian
    // Windows, so the two bytes 34 12 give 0x1234.
    if (!QueryData(key, name, REG_DWORD, &data) || data.size() > sizeof(DWORD))
        return false;
    DWORD value = 0;
    if (!data.empty()) // empty data is 0; its buffer may be no buffer at all
        std::memcpy(&value, data.data(), data.size());
    *number = value;
    return true;
}

bool SetValue(HKEY key, LPCSTR name, DWORD registryType, const void* data, size_t size) {
    // Registry sizes are DWORDs, so a larger size fails instead of being truncated by the cast.
    if (size > 0xFFFFFFFF)
        return false;
    return RegSetValueExA(key, name, 0, registryType, static_cast<const BYTE*>(data),
                          static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

bool SetText(HKEY key, LPCSTR name, const CString& text) {
    // Length + 1 writes the terminating NUL along with the characters.
    return SetValue(key, name, REG_SZ, static_cast<LPCSTR>(text),
                    static_cast<size_t>(text.GetLength()) + 1);
}

} // namespace

// `m_current` starts as the root, so values go to the root until OpenGroup succeeds.
CRegistryExchange::CRegistryExchange(BOOL store, HKEY root, BOOL closeRoot, BOOL fail)
    : CConfigExchange(store, fail), m_root(root), m_current(root), m_closeRoot(closeRoot) {}

CRegistryExchange::~CRegistryExchange() {
    Close();
}

void CRegistryExchange::Close() {
    // A current key different from the root was opened by OpenGroup and belongs to the exchange.
    // Both keys then become kClosedKey and closeRoot is cleared, so a later Close closes nothing
    // twice.
    if (m_current != m_root && m_current != kClosedKey && m_current != nullptr)
        RegCloseKey(m_current);
    if (m_closeRoot && m_root != kClosedKey && m_root != nullptr)
        RegCloseKey(m_root);
    m_current = kClosedKey;
    m_root = kClosedKey;
    m_closeRoot = FALSE;
}

BOOL CRegistryExchange::Attach(BOOL store, HKEY root, BOOL closeRoot, BOOL fail) {
    // The old keys are released before the new root is taken, under the old closeRoot setting.
    Close();
    SetStoring(store);
    SetFailOnError(fail);
    m_root = root;
    m_current = root;
    m_closeRoot = closeRoot;
    return TRUE;
}

BOOL CRegistryExchange::IsOpen() {
    // A key that could not be opened (none given) holds nothing to read or write.
    return m_current != kClosedKey && m_current != nullptr;
}

BOOL CRegistryExchange::GroupExists(LPCSTR name) {
    HKEY key = nullptr;
    // The subkey is looked up under the root, not the current key. A key that exists but refuses
    // read access reports FALSE.
    if (RegOpenKeyExA(m_root, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

BOOL CRegistryExchange::OpenGroup(LPCSTR name, BOOL create) {
    // When storing, write access is asked for too, so a group that is readable but not writable
    // fails to open and, with create, goes on to RegCreateKeyExA.
    REGSAM access = IsStoring() ? KEY_READ | KEY_WRITE : KEY_READ;
    // An empty subkey opens a second handle to the root itself. Because that handle differs from
    // `m_root`, it is later closed like any group key.
    LPCSTR subKey = name != nullptr ? name : "";
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_root, subKey, 0, access, &key) != ERROR_SUCCESS) {
        if (!create || RegCreateKeyExA(m_root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                       nullptr, &key, nullptr) != ERROR_SUCCESS)
            return FALSE;
    }
    // The previous group key is closed only after the new one is open, so a failed open keeps the
    // current key. The root handle is never closed here.
    if (m_current != m_root && m_current != kClosedKey)
        RegCloseKey(m_current);
    m_current = key;
    return TRUE;
}

BOOL CRegistryExchange::DeleteGroup(LPCSTR name) {
    // Relative to the root; TRUE only on ERROR_SUCCESS.
    return RegDeleteKeyA(m_root, name) == ERROR_SUCCESS;
}

BOOL CRegistryExchange::ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) {
    // Unmapped type and form pairs are refused before either direction, so StoreValue and
    // LoadValue can rely on a valid registry type.
    if (!IsOpen() || RegistryTypeOf(type) == REG_NONE)
        return FALSE;
    return IsStoring() ? StoreValue(name, data, type) : LoadValue(name, data, type);
}

BOOL CRegistryExchange::StoreValue(LPCSTR name, const void* data, CfgType type) {
    DWORD registryType = RegistryTypeOf(type);
    CfgType code = CfgTypeCode(type);
    if (code == CFG_STRING) {
        const auto& text = *static_cast<const CString*>(data);
        if (registryType == REG_SZ)
            return SetText(m_current, name, text);
        if (registryType == REG_BINARY)
            return SetValue(m_current, name, REG_BINARY, static_cast<LPCSTR>(text),
                            static_cast<size_t>(text.GetLength()));
        // The DWORD form: the text must be a number (hexadecimal with CFG_HEX, as it loads).
        DWORD number = 0;
        // LoadValue formats the number back with "%x" or "%d" according to CFG_HEX, so storing and
        // loading keep the same base.
        if (!IntegerFromText(text, CFG_INT | (type & CFG_HEX), &number))
            return FALSE;
        return SetValue(m_current, name, REG_DWORD, &number, sizeof number);
    }
    if (code == CFG_BINARY) {
        const auto& buffer = *static_cast<const CByteBuffer*>(data);
        if (registryType == REG_BINARY)
            return SetValue(m_current, name, REG_BINARY, buffer.Data(), buffer.Length());
        CString text;
        // The text form of a buffer is hex text, which LoadValue parses back with HexTextToBinary.
        BinaryToHexText(buffer, &text);
        return SetText(m_current, name, text);
    }
    // Numbers.
    if (registryType == REG_DWORD) {
        // Every integer width is widened to one DWORD.
        DWORD number = WidenInteger(data, type);
        return SetValue(m_current, name, REG_DWORD, &number, sizeof number);
    }
    if (registryType == REG_BINARY)
        return SetValue(m_current, name, REG_BINARY, data,
                        static_cast<size_t>(CfgNumberSize(type)));
    // What remains: integers in text form and floating values in any non-binary form, written as
    // REG_SZ.
    return SetText(m_current, name, NumberToText(data, type));
}

BOOL CRegistryExchange::LoadValue(LPCSTR name, void* data, CfgType type) {
    DWORD registryType = RegistryTypeOf(type);
    CfgType code = CfgTypeCode(type);
    if (code == CFG_STRING) {
        auto& text = *static_cast<CString*>(data);
        if (registryType == REG_SZ)
            return QueryText(m_current, name, &text);
        if (registryType == REG_BINARY) {
            std::vector<BYTE> bytes;
            if (!QueryData(m_current, name, REG_BINARY, &bytes))
                return FALSE;
            const char* characters = reinterpret_cast<const char*>(bytes.data());
            text = CString(std::string_view(characters, strnlen(characters, bytes.size())));
            return TRUE;
        }
        DWORD number = 0;
        if (!QueryNumber(m_current, name, &number))
            return FALSE;
        text.Format((type & CFG_HEX) != 0 ? "%x" : "%d", number);
        return TRUE;
    }
    if (code == CFG_BINARY) {
        auto& buffer = *static_cast<CByteBuffer*>(data);
        if (registryType == REG_BINARY) {
            std::vector<BYTE> bytes;
            if (!QueryData(m_current, name, REG_BINARY, &bytes))
                return FALSE;
            // The buffer's own Assign result decides success.
            return buffer.Assign(bytes.data(), static_cast<DWORD>(bytes.size()));
        }
        CString text;
        // Fails when the text is missing or HexTextToBinary refuses it.
        return QueryText(m_current, name, &text) && HexTextToBinary(text, &buffer);
    }
    // Numbers.
    if (registryType == REG_DWORD) {
        DWORD number = 0;
        if (!QueryNumber(m_current, name, &number))
            return FALSE;
        // NarrowInteger cuts the DWORD down to the value's width.
        NarrowInteger(number, data, type);
        return TRUE;
    }
    if (registryType == REG_BINARY) {
        std::vector<BYTE> bytes;
        auto width = static_cast<size_t>(CfgNumberSize(type));
        // Data shorter than the width fails; only the first width bytes of longer data are used.
        if (!QueryData(m_current, name, REG_BINARY, &bytes) || bytes.size() < width)
            return FALSE;
        std::memcpy(data, bytes.data(), width);
        return TRUE;
    }
    CString text;
    // Floating values and text-form integers, parsed by NumberFromText, which decides success.
    return QueryText(m_current, name, &text) && NumberFromText(text, data, type);
}
