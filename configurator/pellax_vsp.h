#pragma once
// TPellaxVsp: the configurator's client of the port-manager automation library. It drives the
// library's objects late-bound by member name, as a script does, to list the virtual ports,
// find a converter's port by its address, and create and remove ports that reach a converter
// by TCP on port 3000 as a client. Only on the Windows NT kinds.
//
// A call the library fails raises EOleException with the library's error text.

#include "platform/com/dispatch.h"

#include <string>
#include <vector>

// The port toolkit's setup leaves its uninstall entry under HKEY_LOCAL_MACHINE with this name
// shown; the program offers virtual ports only where it is.
inline constexpr char kToolkitUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{3C9F0B52-7A14-4D6E-9B21-58E4A7C0D913}";
inline constexpr char kToolkitName[] = "Ombrel Norvale";

class TPellaxVsp {
public:
    // The library's module, in the system folder, and the class it is reached by.
    static constexpr const char* kModule = "portman.dll";
    static constexpr const char* kProgId = "Ombrel.PortManager";

    TPellaxVsp();
    ~TPellaxVsp();
    TPellaxVsp(const TPellaxVsp&) = delete;
    TPellaxVsp& operator=(const TPellaxVsp&) = delete;

    // The system folder with a trailing backslash; empty when it cannot be read.
    static std::string GetSystemDir();
    // Registers the library from the system folder (by its full path) and creates the port
    // manager; false when the library is not there or cannot be started.
    bool Connect();
    // The first of COM1 to COM255 that does not exist; empty when all do.
    static std::string FindFreeComName();

    void LoadPortNames();
    const std::vector<std::string>& PortNames() const { return m_names; }
    // The name of the last virtual port whose address is the IP; empty when none.
    std::string FindVspByIp(const std::string& ip);
    void DeleteVsp(const std::string& name);
    void CreateVsp(const std::string& ip, const std::string& comName);
    void AddVsp(const std::string& ip);

private:
    vsp::com::Variant Get(IDispatch* object, const char* member,
                          std::vector<vsp::com::Variant> arguments = {});
    void Put(IDispatch* object, const char* member, vsp::com::Variant value);
    LONG Count();
    // The settings object of the port at that index.
    vsp::com::ComPtr<IDispatch> PortConfig(LONG index);

    bool m_comInitialised = false;
    vsp::com::ComPtr<IDispatch> m_manager;
    std::vector<std::string> m_names;
};
