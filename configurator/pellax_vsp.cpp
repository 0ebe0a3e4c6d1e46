// The port-manager client.

#include "configurator/pellax_vsp.h"

#include "configurator/helpers.h"
#include "configurator/sct_wrapper.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch_driver.h"
#include "platform/win32/version.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

using vsp::com::ComPtr;
using vsp::com::Variant;

namespace {

// The system folder as the program reads it: a longer path is no path of its.
constexpr UINT kSystemDirSize = 128;
// Upper bound of the port numbers that FindFreeComName tries, from COM1 up.
constexpr int kMaxComNumber = 255;
// Every port this program makes reaches its converter by TCP on this port, as a client.
constexpr char kConverterPort[] = "3000";
// Values written to the settings' TransportProtocol and RoutingMode members, as the names kTcp and
// kClient state.
constexpr LONG kTcp = 1;
constexpr LONG kClient = 2;
constexpr LONG kMaxDelay = 10;
// Appended to the port's name to form the friendly name that CreateVsp writes.
constexpr char kFriendlySuffix[] = " - Pellax Technology";

// Prefers the library's own description. Otherwise the text names the member and the failure code;
// for DISP_E_EXCEPTION that is the exception's code rather than the call's.
std::string ErrorText(const vsp::com::DispatchCall& call, const char* member) {
    if (!call.description.empty())
        return vsp::Utf8(call.description);
    HRESULT failure = call.result == DISP_E_EXCEPTION ? call.failure : call.result;
    return std::string(member) + ": " + FailureText(failure);
}

// Converts the UTF-8 text to a UTF-16 string variant for the library.
Variant Text(const std::string& text) {
    return Variant(std::u16string_view(vsp::Utf16(text)));
}

// Converts any variant to a string. A failed conversion or a null string gives empty text.
// SysStringLen bounds the copy, so embedded zero characters are kept.
std::string TextOf(const Variant& value) {
    Variant text;
    if (FAILED(VariantChangeType(text.Receive(), value.Get(), 0, VT_BSTR)))
        return std::string();
    const BSTR string = text.Get()->bstrVal;
    return string != nullptr ? vsp::Utf8(std::u16string_view(string, SysStringLen(string)))
                             : std::string();
}

// Accepts a dispatch or unknown pointer that is not null and asks it for IDispatch. Anything else,
// such as an empty variant, throws EOleException naming the member.
ComPtr<IDispatch> ObjectOf(const Variant& value, const char* member) {
    const VARIANT* raw = value.Get();
    ComPtr<IDispatch> object;
    if ((raw->vt == VT_DISPATCH || raw->vt == VT_UNKNOWN) && raw->punkVal != nullptr)
        raw->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.Receive()));
    if (!object)
        throw EOleException(std::string(member) + ": não é um objeto");
    return object;
}

// The name without any "COM" in it, in capitals: what is left must be the port's number.
std::string WithoutCom(const std::string& name) {
    // For example "com12" gives "12" and "COM" gives an empty string. Every occurrence is removed,
    // including one formed by an earlier removal.
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (size_t at; (at = upper.find("COM")) != std::string::npos;)
        upper.erase(at, 3);
    return upper;
}

} // namespace

TPellaxVsp::TPellaxVsp() {
    // COM is uninitialised later only when this call succeeded.
    m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
}

TPellaxVsp::~TPellaxVsp() {
    // The manager is released while COM is still initialised, and before unused libraries are
    // freed, so the library has no live object left at that point.
    m_manager.Reset();
    // The library goes with its last object, so that a later start loads it afresh.
    CoFreeUnusedLibraries();
    if (m_comInitialised)
        CoUninitialize();
}

std::string TPellaxVsp::GetSystemDir() {
    char buffer[kSystemDirSize] = {};
    UINT length = GetSystemDirectoryA(buffer, kSystemDirSize);
    // A result of zero is a failure, and a result at or above the buffer size means the path did
    // not fit; both give an empty string.
    if (length == 0 || length >= kSystemDirSize)
        return std::string();
    return std::string(buffer, length) + "\\";
}

// Each step must succeed in turn: the system folder, registration, the class from its ProgID, and
// an in-process instance. m_manager is set only after all of them succeed, so a failure leaves it
// unset.
bool TPellaxVsp::Connect() {
    std::string system = GetSystemDir();
    // The library's own file by its full path, never one found elsewhere by its name.
    if (system.empty() || !RegisterComServer(system + kModule))
        return false;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(vsp::Utf16(kProgId).c_str(), &clsid)))
        return false;
    ComPtr<IDispatch> manager;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(manager.Receive()))))
        return false;
    m_manager = std::move(manager);
    return true;
}

std::string TPellaxVsp::FindFreeComName() {
    for (int number = 1; number <= kMaxComNumber; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (!PortExists(name))
            return name;
    }
    return std::string();
}

// Invokes the member as a method or a property get, so either kind of member works. A null object
// or a failed call throws EOleException.
Variant TPellaxVsp::Get(IDispatch* object, const char* member, std::vector<Variant> arguments) {
    if (object == nullptr)
        throw EOleException(std::string(member) + ": não é um objeto");
    vsp::com::DispatchCall call = vsp::com::InvokeByName(
        object, vsp::Utf16(member), DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments));
    if (FAILED(call.result))
        throw EOleException(ErrorText(call, member));
    return std::move(call.value);
}

// Sets one property to value. A failure throws EOleException with the library's text.
void TPellaxVsp::Put(IDispatch* object, const char* member, Variant value) {
    std::vector<Variant> arguments;
    arguments.push_back(std::move(value));
    vsp::com::DispatchCall call = vsp::com::InvokeByName(
        object, vsp::Utf16(member), DISPATCH_PROPERTYPUT, std::move(arguments));
    if (FAILED(call.result))
        throw EOleException(ErrorText(call, member));
}

// The library's count, converted to a 32-bit integer; a value that cannot be converted throws.
LONG TPellaxVsp::Count() {
    Variant count;
    if (FAILED(VariantChangeType(count.Receive(), Get(m_manager.Get(), "Count").Get(), 0, VT_I4)))
        throw EOleException("Count: não é um número");
    return count.Get()->lVal;
}

// Gets Item(index) from the manager, then that port's Config object. Either one being something
// other than an object throws.
ComPtr<IDispatch> TPellaxVsp::PortConfig(LONG index) {
    std::vector<Variant> arguments;
    arguments.emplace_back(index);
    ComPtr<IDispatch> port = ObjectOf(Get(m_manager.Get(), "Item", std::move(arguments)), "Item");
    return ObjectOf(Get(port.Get(), "Config"), "Config");
}

// Rebuilds the name list in index order, so a name's position in m_names is its index in the
// manager, as DeleteVsp needs.
void TPellaxVsp::LoadPortNames() {
    m_names.clear();
    for (LONG index = 0, count = Count(); index < count; ++index)
        m_names.push_back(TextOf(Get(PortConfig(index).Get(), "Name")));
}

std::string TPellaxVsp::FindVspByIp(const std::string& ip) {
    // Every port is looked at, however many there are.
    std::string found;
    // A later match overwrites an earlier one, so with two ports at the same address the last
    // one's name is returned.
    for (LONG index = 0, count = Count(); index < count; ++index) {
        ComPtr<IDispatch> config = PortConfig(index);
        if (TextOf(Get(config.Get(), "Address")) == ip)
            found = TextOf(Get(config.Get(), "Name"));
    }
    return found;
}

// An unknown name removes nothing. The port list is read again first, so the position matches the
// current list.
void TPellaxVsp::DeleteVsp(const std::string& name) {
    LoadPortNames();
    auto named = std::find(m_names.begin(), m_names.end(), name);
    if (named == m_names.end())
        return;
    // By its position in the list: Remove reads a name that reads as a number ("3") as a
    // position, and would take another port, or none.
    std::vector<Variant> arguments;
    arguments.emplace_back(static_cast<LONG>(named - m_names.begin()));
    Get(m_manager.Get(), "Remove", std::move(arguments));
}

void TPellaxVsp::CreateVsp(const std::string& ip, const std::string& comName) {
    // Returns without adding a port when the IP is not valid, the name already exists, or the
    // address already has a virtual port.
    if (!IsValidIp(ip) || PortExists(comName) || !FindVspByIp(ip).empty())
        return;
    ComPtr<IDispatch> settings =
        ObjectOf(Get(m_manager.Get(), "GetDefaultConfig"), "GetDefaultConfig");
    // A name that is only COM, or is empty, has no number, and nothing is added.
    if (WithoutCom(comName).empty())
        return;
    Put(settings.Get(), "Name", Text(comName));
    Put(settings.Get(), "Address", Text(ip));
    Put(settings.Get(), "Port", Text(kConverterPort));
    Put(settings.Get(), "DataLogging", Variant::Boolean(true));
    Put(settings.Get(), "TransportProtocol", Variant(kTcp));
    Put(settings.Get(), "RoutingMode", Variant(kClient));
    Put(settings.Get(), "OnTheFlyCommands", Variant(LONG{0}));
    Put(settings.Get(), "ConnectionMode", Variant(LONG{0}));
    Put(settings.Get(), "DestinationMode", Variant(LONG{0}));
    Put(settings.Get(), "FriendlyName", Text(comName + kFriendlySuffix));
    // The delay settings are written only when IsNtPlatform is true.
    if (IsNtPlatform()) {
        Put(settings.Get(), "SendDataImmediatly", Variant::Boolean(false));
        Put(settings.Get(), "UseMaxDelay", Variant::Boolean(true));
        Put(settings.Get(), "MaxDelay", Variant(kMaxDelay));
    }
    std::vector<Variant> arguments;
    arguments.emplace_back(settings.Get());
    // The filled settings object is passed to Add, which creates the port.
    Get(m_manager.Get(), "Add", std::move(arguments));
}

void TPellaxVsp::AddVsp(const std::string& ip) {
    // When all 255 names are taken, the empty name makes CreateVsp return without adding a port.
    CreateVsp(ip, FindFreeComName());
}
