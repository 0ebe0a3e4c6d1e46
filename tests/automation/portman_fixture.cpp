/*
 * Registers PortMan.dll and initialises COM before each test, clears injected call failures and
 * COM after it, and turns late-bound IDispatch calls into CallResult values. Call is the one path
 * to an object: Get and Put narrow it, Object, Text and Number unpack the variants that come back,
 * and Config chains them. All of these need SetUp to have run on the thread. SecondDataPort stands
 * apart: a blocking UDP socket bound to a system-chosen port of one address, read one datagram at
 * a time.
 */
#include "tests/automation/portman_fixture.h"

#include "platform/com/dispatch_driver.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"

#include <poll.h>

namespace portman_test {

SecondDataPort::SecondDataPort(const std::string& ip)
    : m_socket(vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes)) {
    // ParseAddress's result is not checked; the bind asks for port 0, so the system picks a free
    // port on that address.
    std::uint32_t address = 0;
    vsp::net::ParseAddress(ip, &address);
    // The chosen endpoint is read back into m_bound only when Bind returns 0; Next waits only
    // while that port is nonzero.
    if (m_socket.Bind(vsp::net::Policy(), {address, 0}) == 0)
        m_socket.LocalEndpoint(&m_bound);
}

std::string SecondDataPort::Next() {
    pollfd ready{m_socket.Fd(), POLLIN, 0};
    // Gives empty text when unbound, when poll times out after 10000 ms (returns 0), or when it
    // fails (returns -1).
    if (m_bound.port == 0 || ::poll(&ready, 1, 10000) != 1)
        return {};
    char datagram[64] = {};
    long received = m_socket.ReceiveFrom(datagram, sizeof datagram, nullptr, nullptr);
    // A result of 0 or below becomes empty text; 5 bytes received give a 5-character string, NULs
    // included.
    return std::string(datagram, received > 0 ? static_cast<size_t>(received) : 0);
}

void PortManTest::SetUp() {
    PortMachineTest::SetUp();
    // What the product's setup leaves besides the driver's INF file: the registered library.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The library is loaded only to run its registration and is then freed; activation loads it
    // again later through COM.
    HMODULE module = LoadLibraryA("PortMan.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(module);
}

void PortManTest::TearDown() {
    vsp::ClearCallFailures();
    // The library learns the system's kind when it is loaded: the next test loads it afresh.
    CoFreeUnusedLibraries();
    CoUninitialize();
    PortMachineTest::TearDown();
}

ComPtr<IDispatch> PortManTest::CreateManager() {
    CLSID clsid{};
    // EXPECT rather than ASSERT: a failed lookup or activation is recorded, and the function still
    // returns whatever manager holds.
    EXPECT_EQ(CLSIDFromProgID(u"Ombrel.PortManager", &clsid), S_OK);
    ComPtr<IDispatch> manager;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(manager.Receive()));
    EXPECT_EQ(result, S_OK);
    return manager;
}

CallResult PortManTest::Call(IDispatch* object, const char16_t* member, WORD flags,
                             std::vector<Variant> arguments) {
    vsp::com::DispatchCall made =
        vsp::com::InvokeByName(object, member, flags, std::move(arguments));
    CallResult call;
    call.result = made.result;
    call.value = std::move(made.value);
    call.failure = made.failure;
    call.source = vsp::Utf8(made.source);
    call.description = vsp::Utf8(made.description);
    return call;
}

Variant PortManTest::Get(IDispatch* object, const char16_t* member,
                         std::vector<Variant> arguments) {
    CallResult call =
        Call(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments));
    // SUCCEEDED lets S_FALSE through; on a failure the member, the hex HRESULT and the description
    // are logged, and the value is still returned.
    EXPECT_TRUE(SUCCEEDED(call.result))
        << vsp::Utf8(member) << ": 0x" << std::hex << call.result << " " << call.description;
    return call.value;
}

CallResult PortManTest::Put(IDispatch* object, const char16_t* member, Variant value) {
    return Call(object, member, DISPATCH_PROPERTYPUT, {std::move(value)});
}

ComPtr<IDispatch> PortManTest::Object(const Variant& value) {
    if (value.Get()->vt != VT_DISPATCH)
        return {};
    return ComPtr<IDispatch>(value.Get()->pdispVal);
}

std::string PortManTest::Text(const Variant& value) {
    Variant text;
    // VariantChangeType does the conversion, so a VT_I4 of 5 reads as "5"; a value that cannot
    // convert gives the marker text.
    if (FAILED(VariantChangeType(text.Receive(), value.Get(), 0, VT_BSTR)))
        return "<not text>";
    return vsp::com::ToAnsi(text.Get()->bstrVal);
}

LONG PortManTest::Number(const Variant& value) {
    Variant number;
    if (FAILED(VariantChangeType(number.Receive(), value.Get(), 0, VT_I4)))
        return -999999;
    return number.Get()->lVal;
}

ComPtr<IDispatch>
PortManTest::Config(IDispatch* manager,
                    const std::vector<std::pair<const char16_t*, Variant>>& properties) {
    // Properties are put onto the default configuration in the given order; a failed put is
    // recorded under its name and the rest still run.
    ComPtr<IDispatch> config = Object(Get(manager, u"GetDefaultConfig"));
    EXPECT_TRUE(config);
    for (const auto& [name, value] : properties) {
        CallResult put = Put(config.Get(), name, value);
        EXPECT_EQ(put.result, S_OK) << vsp::Utf8(name);
    }
    return config;
}

} // namespace portman_test
