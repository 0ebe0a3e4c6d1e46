#pragma once
// CConWizDSConfig: the settings of one device server as the connection wizard reads, changes
// and programs them, described by the installation's "SDF\wizserial.sdf". The wizard touches
// only the items it names (see the lists in the source); the rest keep the description's
// values.
//
// Run on a device-server exchange it reads a few items (and loads the description first, so
// that every other item starts at its default) or writes the link's items: the device server is
// initialised first and rebooted at the end. With any other exchange (a settings grid, an INI
// file) it is the described settings object.
//
// Configuration scripts (*.ds) are INI files with the section "main" and one key per item the
// wizard programs.

#include "applet/common/config_ex.h"

class CDSExchange;

// The description's name below the install folder.
inline constexpr char kWizardDescriptionFile[] = "\\SDF\\wizserial.sdf";
// The description group of the serial settings step.
inline constexpr char kSerialGroup[] = "$SER";
// The script file dialogs' filter and default extension.
inline constexpr char kScriptFilter[] =
    "DS Configuration script files (*.ds)|*.ds|All Files (*.*)|*.*||";
inline constexpr char kScriptExtension[] = "ds";

class CConWizDSConfig : public CConfigEx {
    DECLARE_DYNAMIC(CConWizDSConfig)
public:
    void Exchange(CConfigExchange* exchange) override;

    // Stores the scripted items into, or loads them from, a configuration script. FALSE when the
    // file cannot be created (store) or opened (load), or when a value could not be written; a
    // key missing from a script leaves its item as it was.
    BOOL ExchangeWizardScript(BOOL store, LPCSTR path);

    // Empties the object and loads the installation's description; FALSE with the reason when it
    // cannot be read.
    BOOL LoadDescription(CString* error);

    // The items of the serial group, in file order.
    std::vector<CConfigItem*> SerialItems() const;

    // The routing mode item (0 Server, 1 Server/Client, 2 Client; 0 when absent).
    int RoutingMode() const { return GetInt("RM", 0); }

    // The names exchanged with a device server in each mode, in order.
    static const std::vector<const char*>& ReadItems();
    static const std::vector<const char*>& WriteItems(int routingMode);
    static const std::vector<const char*>& ScriptItems();

private:
    void ExchangeWithDeviceServer(CDSExchange* exchange);
};

// The full path of the wizard's description file (empty when the install folder is unknown).
CString WizardDescriptionPath();
