#pragma once
// `vspbox ds`: a person at the device-server manager, on the console. ds.cpp reads the
// command line and runs the small jobs (status, get, set); ds_manager.cpp the manager's own
// (discover, settings, ip, init, reboot, upgrade, upgrade-serial, pins).

#include "applet/ds/ds_list_entry.h"
#include "tools/dsemu/dsemu.h"
#include "tools/vspbox/commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vspbox {

struct DsRequest {
    std::string verb;
    std::vector<std::string> words; // after the verb
    int access = kAccessUdp;
    int port = -1;
    std::optional<std::string> password;
    bool reboot = true;
    bool dsemu = false;
    std::string dsemuPassword;
    std::string dsemuIp = "127.0.0.2"; // the emulator of upgrade-serial and ip
    std::string dsemuFirmware;
    bool yes = false;
    bool book = false;
    std::vector<std::uint32_t> broadcastTargets;
    std::string serialDevice;
};

// What every ds command stands on: the booted machine with the tools installed, the sockets
// layer started, the broadcast targets of loopback mode, and (--dsemu) an emulated device
// server. Ready() tells whether it all came up (the reason is printed when not).
class DsSession {
public:
    DsSession(Context& context, DsRequest& request, const std::string& dsemuIp);
    ~DsSession();
    DsSession(const DsSession&) = delete;
    DsSession& operator=(const DsSession&) = delete;

    bool Ready() const { return m_ready; }
    dsemu::Emulator* Emulator() { return m_emulator.get(); }
    // Shuts the machine down; false when it left something behind.
    bool Finish();

private:
    bool StartEmulator(const DsRequest& request, const std::string& ip);

    // The emulator stands for the world outside: it starts before the machine boots (its
    // serial side becomes a COM port of the machine) and stops after the machine is down.
    std::unique_ptr<dsemu::Emulator> m_emulator;
    std::unique_ptr<BootedMachine> m_machine;
    bool m_ready = false;
    bool m_sockets = false;
};

// Refuses `word` of the request, which should be `takes` ("a dotted IP address"): one line
// with the verb's usage; the exit code 2.
int RefuseWord(const DsRequest& request, const std::string& word, const std::string& takes);

// The list entry that reaches the device server at ip as the request's access says.
DSListEntry EntryFor(const DsRequest& request, DWORD ip);
// False, said on standard error, when the machine's network policy would refuse the device
// server at ip.
bool Reachable(const Context& context, const DsRequest& request, DWORD ip);

int RunDiscover(Context& context, DsRequest& request);
int RunSettings(Context& context, DsRequest& request);
int RunChangeIp(Context& context, DsRequest& request);
int RunInitialize(Context& context, DsRequest& request);
int RunReboot(Context& context, DsRequest& request);
int RunUpgrade(Context& context, DsRequest& request);
int RunSerialUpgrade(Context& context, DsRequest& request);
int RunPins(Context& context, DsRequest& request);

} // namespace vspbox
