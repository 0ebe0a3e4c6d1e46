#pragma once
// A machine in which PortMan is registered as a setup would leave it (its registry script run,
// vsp.inf in the Windows folder, tests/support/port_machine_fixture.h), with the thread initialised
// for COM, and the late-bound calls a script makes: members by name, arguments as variants,
// failures with their EXCEPINFO.

#include "automation/interfaces.h"
#include "platform/com/activation.h"
#include "platform/net/policy.h"
#include "platform/net/socket.h"
#include "tests/support/port_machine_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace portman_test {

using vsp::com::ComPtr;
using vsp::com::Variant;

// What a late-bound call gave: its result, and for a failure the code and the text.
struct CallResult {
    HRESULT result = E_FAIL;
    Variant value;
    SCODE failure = S_OK;    // EXCEPINFO's scode of DISP_E_EXCEPTION
    std::string source;      // EXCEPINFO's source
    std::string description; // EXCEPINFO's description
};

// A second data port on a device server's address: a UDP socket on a free port of it.
class SecondDataPort {
public:
    explicit SecondDataPort(const std::string& ip);
    // 0 when no port could be had.
    std::uint16_t Port() const { return m_bound.port; }
    // The next datagram within 10 s, as text; empty when none came.
    std::string Next();

private:
    vsp::net::Socket m_socket;
    vsp::net::Endpoint m_bound;
};

class PortManTest : public vsp::test::PortMachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new PortManager through its ProgID, late-bound.
    ComPtr<IDispatch> CreateManager();

    static CallResult Call(IDispatch* object, const char16_t* member, WORD flags,
                           std::vector<Variant> arguments = {});
    // A method or property get that must succeed; its result.
    static Variant Get(IDispatch* object, const char16_t* member,
                       std::vector<Variant> arguments = {});
    static CallResult Put(IDispatch* object, const char16_t* member, Variant value);
    static ComPtr<IDispatch> Object(const Variant& value);
    static std::string Text(const Variant& value);
    static LONG Number(const Variant& value);

    // A new configuration object with defaults, the given properties put in.
    ComPtr<IDispatch> Config(IDispatch* manager,
                             const std::vector<std::pair<const char16_t*, Variant>>& properties);
};

} // namespace portman_test
