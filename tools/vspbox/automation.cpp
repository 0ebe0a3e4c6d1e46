/*
 * Prepares a booted machine for scripting and drives its COM objects late-bound. The Automation
 * constructor initialises COM, installs the port driver's files and registry entry, and registers
 * PortMan. Any setup failure is kept and later returned by Manager instead of an object. Call and
 * Put go through Invoke, which calls a member by name and turns a failing HRESULT into text: the
 * object's own error description when it gives one, else FailureWords plus the hexadecimal code
 * from Code. The static helpers turn command-line text into VARIANT arguments (text, or "hex:"
 * byte lists as VT_UI1 safe arrays) and turn results back into text for the user.
 */
#include "tools/vspbox/automation.h"

#include "platform/com/activation.h"
#include "platform/com/dispatch_driver.h"
#include "platform/com/error_info.h"
#include "platform/kernel/rtl.h"
#include "platform/machine/machine.h"
#include "platform/win32/format_message.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tools/vspbox/printable.h"

#include <cstdio>
#include <filesystem>

namespace vspbox {

namespace {

using vsp::com::ComPtr;
using vsp::com::Variant;

// Byte arrays given on the command line hold at most this many bytes.
constexpr size_t kMaximumBytes = 4096;

// What a failure code of a call says, in words; `given`: the arguments the call had.
std::string FailureWords(HRESULT result, size_t given) {
    // The codes with words of their own are the ones a late-bound call commonly returns; any other
    // code falls through to the system's message text below.
    switch (result) {
    case E_FAIL:
        return "the object refused it without saying why";
    case E_INVALIDARG:
        return "an argument names nothing it has, or is out of its range";
    case E_POINTER:
        return "an argument it needs was not given";
    case E_NOTIMPL:
        return "the object does not do it";
    case E_NOINTERFACE:
        return "an object given to it is not of the kind it takes";
    case E_OUTOFMEMORY:
        return "out of memory";
    case E_ACCESSDENIED:
        return "access denied";
    case E_UNEXPECTED:
        return "the object was not in a state to do it";
    case DISP_E_BADPARAMCOUNT:
        // With two arguments given this yields "it does not take 2 arguments"; with one the noun
        // is singular.
        return given == 0 ? "it needs arguments, and none were given"
                          : "it does not take " + std::to_string(given) +
                                (given == 1 ? " argument" : " arguments");
    case DISP_E_PARAMNOTOPTIONAL:
        return "an argument it needs is missing";
    case DISP_E_TYPEMISMATCH:
        return "an argument is not of the type it takes";
    case DISP_E_OVERFLOW:
        return "an argument is out of the range of the type it takes";
    case DISP_E_MEMBERNOTFOUND:
        return "it cannot be called that way (a property that cannot be read, or a method "
               "called as a property)";
    case DISP_E_BADVARTYPE:
        return "an argument is of a type it does not know";
    case DISP_E_NONAMEDARGS:
        return "it takes no named arguments";
    default:
        break;
    }
    // Any other: the system's own text for it.
    char text[512] = {};
    // FormatMessageA returns 0 when the system has no text for the code, which leaves `words`
    // empty and leads to the fallback sentence.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(result), 0, text, sizeof text, nullptr);
    std::string words(text, length);
    // Strips the trailing line break, spaces and final period so the text fits inside the
    // "<member> failed: ... (<code>)" sentence.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    if (!words.empty())
        return words;
    return "a failure the object names only by its code";
}

// "<member> failed: <words> (<code>)".
std::string Failed(const std::string& member, HRESULT result, size_t given) {
    return Printable(member) + " failed: " + FailureWords(result, given) + " (" +
           Automation::Code(result) + ")";
}

std::string InstallInf() {
    std::filesystem::path target = vsp::Machine::Get().WindowsFolder() / "Inf" / "vsp.inf";
    std::error_code error;
    if (std::filesystem::exists(target, error))
        return {};
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path source = program.parent_path() / "vsp.inf";
    // An error here is not reported separately: a missing folder makes copy_file fail, and that
    // failure is reported.
    std::filesystem::create_directories(target.parent_path(), error);
    if (!std::filesystem::copy_file(source, target, error))
        return "the port driver's vsp.inf could not be installed from " + source.string();
    return {};
}

// On the 9x kinds VCOMM loads a port driver for the hardware IDs listed under this key; the
// setup program enters the port driver for "*VSP" there.
std::string InstallPortDriver9x() {
    // Systems other than 9x need no VCOMM entry, so this counts as success.
    if (!vsp::IsWindows9x(vsp::Machine::Get().Platform()))
        return {};
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                        "System\\CurrentControlSet\\Services\\VxD\\VCOMM\\PortDrivers", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return "the port driver could not be installed";
    static constexpr char kDeviceFile[] = "MIREL9X.VXD";
    // The size includes the terminating NUL, which REG_SZ data carries.
    LONG result = RegSetValueExA(key, "*VSP", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDeviceFile),
                                 sizeof(kDeviceFile));
    RegCloseKey(key);
    return result == 0 ? std::string() : "the port driver could not be installed";
}

// Registers PortMan as its setup would (regsvr32) when its ProgID is unknown.
std::string RegisterPortMan() {
    CLSID clsid{};
    std::u16string progId = vsp::Utf16(kPortManagerProgId);
    // A ProgID that already resolves means PortMan is registered, so nothing is loaded.
    if (SUCCEEDED(CLSIDFromProgID(progId.c_str(), &clsid)))
        return {};
    HMODULE module = LoadLibraryA("PortMan.dll");
    if (module == nullptr)
        return "PortMan.dll could not be loaded";
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
    // A DLL without the export counts as E_FAIL, so the message reads "the object refused it
    // without saying why".
    HRESULT result = registerServer != nullptr ? registerServer() : E_FAIL;
    FreeLibrary(module);
    return SUCCEEDED(result) ? std::string()
                             : "PortMan.dll could not be registered: " + FailureWords(result, 0) +
                                   " (" + Automation::Code(result) + ")";
}

Automation::Result Invoke(IDispatch* object, const std::string& member, WORD flags,
                          std::vector<Variant> arguments) {
    // Counted before the arguments are moved into the call, so the words can still name how many
    // were given.
    size_t given = arguments.size();
    vsp::com::DispatchCall made =
        vsp::com::InvokeByName(object, vsp::Utf16(member), flags, std::move(arguments));
    Automation::Result call;
    call.result = made.result;
    call.value = std::move(made.value);
    if (made.result == DISP_E_UNKNOWNNAME)
        call.error = "the object has no member " + Printable(member);
    else if (made.result == DISP_E_EXCEPTION && !made.description.empty()) {
        call.error = Printable(vsp::ToAnsi(made.description), LineBreaks::Keep);
        call.explained = true;
    } else if (made.result == DISP_E_EXCEPTION)
        call.error = Failed(member, made.failure, given);
    else if (FAILED(made.result))
        call.error = Failed(member, made.result, given);
    return call;
}

} // namespace

std::string Automation::Code(HRESULT result) {
    char text[32];
    // For example E_INVALIDARG becomes "0x80070057": eight upper-case hex digits, zero-padded.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

std::string Automation::Words(HRESULT result, std::size_t given) {
    return FailureWords(result, given);
}

std::string Automation::PartlyDone(const std::string& member, HRESULT result) {
    return Printable(member) + " did not do all of it: it answered " +
           (result == S_FALSE ? "S_FALSE (" + Code(result) + ")" : Code(result)) + ", not S_OK";
}

std::string InstallPortDriver() {
    std::string error = InstallInf();
    // The 9x registry entry is attempted only after vsp.inf is in place; the first error found is
    // returned.
    return error.empty() ? InstallPortDriver9x() : error;
}

Automation::Automation() {
    // Remembered so the destructor undoes only an initialisation that succeeded.
    m_initialised = SUCCEEDED(CoInitialize(nullptr));
    m_setupError = InstallPortDriver();
    // PortMan is registered only when the port driver was installed, so m_setupError holds the
    // first failure.
    if (m_setupError.empty())
        m_setupError = RegisterPortMan();
}

Automation::~Automation() {
    // The manager is released before CoUninitialize, while COM is still initialised for the
    // thread.
    m_manager.Reset();
    if (m_initialised)
        CoUninitialize();
}

ComPtr<IDispatch> Automation::Create(const std::string& progId, std::string* error) {
    CLSID clsid{};
    std::u16string name = vsp::Utf16(progId);
    if (FAILED(CLSIDFromProgID(name.c_str(), &clsid))) {
        *error = "no class is registered as " + Printable(progId);
        return {};
    }
    ComPtr<IDispatch> object;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(object.Receive()));
    if (FAILED(result)) {
        ComPtr<IErrorInfo> info;
        vsp::com::Bstr description;
        // Error information is used only when GetErrorInfo answers S_OK; otherwise the failure
        // code's words and number are used.
        if (GetErrorInfo(0, info.Receive()) == S_OK)
            info->GetDescription(description.Receive());
        *error = description.View().empty()
                     ? Printable(progId) + " could not be created: " + FailureWords(result, 0) +
                           " (" + Code(result) + ")"
                     : Printable(description.Ansi(), LineBreaks::Keep);
        return {};
    }
    // Creation may leave a warning (a system the class works on read-only).
    ComPtr<IErrorInfo> warning;
    // GetErrorInfo also clears the thread's error information, so this warning cannot show up
    // again as a later call's failure text.
    if (GetErrorInfo(0, warning.Receive()) == S_OK) {
        vsp::com::Bstr description;
        warning->GetDescription(description.Receive());
        if (!description.View().empty())
            std::fprintf(stderr, "vspbox: %s\n", description.Ansi().c_str());
    }
    return object;
}

IDispatch* Automation::Manager(std::string* error) {
    if (!m_setupError.empty()) {
        *error = m_setupError;
        return nullptr;
    }
    // A failed creation leaves m_manager null, so the next call tries again.
    if (!m_manager)
        m_manager = Create(kPortManagerProgId, error);
    return m_manager.Get();
}

Automation::Result Automation::Call(IDispatch* object, const std::string& member,
                                    std::vector<Variant> arguments) {
    // Both flags are passed so a name works whether the object exposes it as a method or as a
    // readable property.
    return Invoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments));
}

Automation::Result Automation::Put(IDispatch* object, const std::string& member, Variant value) {
    return Invoke(object, member, DISPATCH_PROPERTYPUT, {std::move(value)});
}

bool Automation::HexBytes(const std::string& list, std::size_t most, std::vector<BYTE>* bytes) {
    bytes->clear();
    for (std::size_t start = 0; !list.empty();) {
        std::size_t comma = list.find(',', start);
        // When no comma is left the length is npos, so the rest of the list is taken. For "41,0A"
        // the items are "41" (start 0, comma 2) and then "0A" (start 3).
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        // An empty item rejects ",41", "41,,42" and "41,". The size check runs before the push, so
        // at most `most` bytes are accepted. An empty list skips the loop and yields no bytes.
        if (item.empty() || item.size() > 2 ||
            item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            bytes->size() >= most)
            return false;
        bytes->push_back(static_cast<BYTE>(std::stoul(item, nullptr, 16)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

Variant Automation::ByteArray(const std::vector<BYTE>& bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    // Any failure yields an empty Variant, which Argument reports as a byte list that is too long.
    if (array == nullptr || FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return {};
    }
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
    SafeArrayUnaccessData(array);
    return Variant::AdoptArray(array);
}

bool Automation::Argument(const std::string& text, Variant* value, std::string* error) {
    // rfind at position 0 only tests whether the text starts with "hex:".
    if (text.rfind("hex:", 0) != 0) {
        *value = Variant(vsp::FromAnsi(text));
        return true;
    }
    std::vector<BYTE> bytes;
    // "hex:" with nothing after it gives a zero-length byte array.
    if (!HexBytes(text.substr(4), kMaximumBytes, &bytes)) {
        *error = "not a byte list (hex:41,00,42): " + text;
        return false;
    }
    *value = ByteArray(bytes);
    if (value->Get()->vt == VT_EMPTY) {
        *error = "the byte list is too long: " + text;
        return false;
    }
    return true;
}

std::string Automation::Describe(const Variant& value) {
    const VARIANT* v = value.Get();
    if (v->vt == VT_EMPTY)
        return "(nothing)";
    if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN)
        return v->punkVal != nullptr ? "(object)" : "(no object)";
    if (v->vt == VT_BOOL)
        return v->boolVal != VARIANT_FALSE ? "True" : "False";
    if ((v->vt & VT_ARRAY) != 0) {
        std::string text = "hex:";
        LONG lower = 0;
        // These defaults make the loop run zero times if the bounds cannot be read.
        LONG upper = -1;
        SafeArrayGetLBound(v->parray, 1, &lower);
        SafeArrayGetUBound(v->parray, 1, &upper);
        // Only one-byte elements are listed: an array of wider elements comes out as just "hex:".
        // Bytes 41 and 00 come out as "hex:41,00".
        for (LONG index = lower; index <= upper && SafeArrayGetElemsize(v->parray) == 1; ++index) {
            BYTE byte = 0;
            SafeArrayGetElement(v->parray, &index, &byte);
            char part[4];
            std::snprintf(part, sizeof part, "%s%02X", index == lower ? "" : ",", byte);
            text += part;
        }
        return text;
    }
    Variant text;
    // VARIANT_NOVALUEPROP keeps an object from being turned into text through its default value
    // property.
    if (FAILED(VariantChangeType(text.Receive(), v, VARIANT_NOVALUEPROP, VT_BSTR)))
        return "(a value of type " + std::to_string(v->vt) + ")";
    return vsp::com::ToAnsi(text.Get()->bstrVal);
}

ComPtr<IDispatch> Automation::Object(const Variant& value) {
    // Only a VT_DISPATCH value gives an object; VT_UNKNOWN and anything else give null.
    if (value.Get()->vt != VT_DISPATCH)
        return {};
    return ComPtr<IDispatch>(value.Get()->pdispVal);
}

} // namespace vspbox
