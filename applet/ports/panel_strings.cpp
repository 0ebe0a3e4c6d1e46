/*
 * Supplies the texts of the applet's dialogs, messages and control-panel entries, and formats them
 * on demand. The whole table is registered once, at start, under the identifiers declared in the
 * header. PanelString then loads an entry by identifier and, when it is given an argument, puts
 * that argument in place of the text's first "%s".
 */
#include "applet/ports/panel_strings.h"

#include "applet/common/common_resources.h"

#include <string>

// Each pair is an identifier from the header and its text; adjacent literals join into one text
// per entry. The add and delete failures and the invalid-settings refusal contain "%s" and expect
// PanelString's argument; the others are used as they stand. Some texts end in a segment between
// two tildes, which is stored as part of the text. The limits of three start and stop characters
// stated here match kMaximumStartChars and kMaximumEndChars in port_config.h, so change them
// together.
void RegisterPanelStrings(HINSTANCE module) {
    vsp::ui::AddStrings(
        module,
        {
            {IDS_APPLET_PORTS, "VAR Ezivoro"},
            {IDS_APPLET_PORTS_INFO, "VAR Ezivoro is used to configure Virtual Serial Ports"},
            {IDS_APPLET_SCOUTEL, "Scoutel"},
            {IDS_APPLET_SCOUTEL_INFO, "Scoutel is used to configure and manage Device Servers"},
            {IDS_APPLET_WIZARD, "Connection Wizard"},
            {IDS_APPLET_WIZARD_INFO, "Connection Wizard helps create data links involving Device "
                                     "Servers and Virtual Serial Ports"},
            {IDS_UNSUPPORTED_WINDOWS, "Unsupported Windows version. This program can only run on "
                                      "Windows 98, ME, 2000, NT4, Server2003, and XP"},
            {IDS_REGISTRY_KEY, "Could not open registry key"},
            {IDS_WIZARD_AND_SCOUTEL, "Connection Wizard and Scoutel cannot run concurrently"},
            {IDS_WIZARD_AND_PORTS, "Connection Wizard and VAR Ezivoro cannot run concurrently"},
            {IDS_SCOUTEL_AND_PORTS, "Scoutel and VAR Ezivoro cannot run concurrently"},
            {IDS_INVALID_ASCII, "Invalid ASCII code"},
            {IDS_PORTS_TITLE, "VAR Ezivoro"},
            {IDS_NEW_PORT_TITLE, "Properties: new VSP"},
            {IDS_PORT_TITLE, "Properties: VSP"},
            {IDS_COLUMN_CHAR, "Char"},
            {IDS_COLUMN_HEX, "Hex"},
            {IDS_COLUMN_POST_CHARS, "# of P.C."},
            {IDS_NO_START_CHARS, "You havent defined any start-characters. Close still? ~More "
                                 "info...|Hvsp_msg_no_start_chars.htm~"},
            {IDS_SUBSTITUTION,
             "You have chosen the name that is currently assigned to a standard COM port. The COM "
             "driver for this port will be substituted with the MIREL. Are you sure you want to "
             "continue? ~More info...|Hvsp_msg_substitution_required.htm~"},
            {IDS_PORT_IN_USE, "This VSP is currently opened by another application. Port "
                              "properties cannot be altered at this time. ~More "
                              "info...|Hvsp_msg_vsp_in_use.htm~"},
            {IDS_DEVICEMAP_KEY, "Devicemap registry key could not be opened. Contact software "
                                "vendor if the problem persists"},
            {IDS_PAGE_NOT_ADDED, "VSP property page could not be added. Contact software vendor if "
                                 "the problem persists"},
            {IDS_CONFIG_NOT_LOADED, "VSP device configuration could not be loaded. Contact "
                                    "software vendor if the problem persists"},
            {IDS_CONFIG_NOT_SAVED, "VSP device configuration could not be saved. Contact software "
                                   "vendor if the problem persists"},
            {IDS_PORT_NOT_ADDED, "New VSP could not be added (%s failed). Contact software vendor "
                                 "if the problem persists"},
            {IDS_PORT_NOT_DELETED, "The VSP could not be deleted (%s failed). Contact software "
                                   "vendor if the problem persists"},
            {IDS_PORT_BUSY, "This VSP is currently opened by another application and cannot be "
                            "deleted. ~More info...|Hvsp_msg_vsp_in_use.htm~"},
            {IDS_CONFIG_NOT_UPDATED, "VSP configuration could not be updated. Contact software "
                                     "vendor if the problem persists"},
            {IDS_STATUS_BAD_NAME,
             "VSP name could not be set. Contact software vendor if the problem persists"},
            {IDS_STATUS_SUCCESS, "Success"},
            {IDS_STATUS_UNKNOWN, "Unknown error"},
            {IDS_STATUS_NAME_IN_USE, "Port with this name already exists. Input another name and "
                                     "reboot to recover. Contact software vendor if the problem "
                                     "persists"},
            {IDS_STATUS_PORT_IN_USE,
             "Listening port associated with this VSP is already in use, possibly by another "
             "VSP. Set another listening port number and try again. ~More "
             "info...|Hvsp_msg_port_in_use.htm~"},
            {IDS_NO_MANAGER_DEVICE, "VAR Ezivoro device could not be found. The dialog will "
                                    "continue in read-only mode. Contact software vendor if the "
                                    "problem persists"},
            {IDS_DEVICE_SET, "Device info set could not be opened (SetupDiGetClassDevs failed). "
                             "Contact software vendor if the problem persists"},
            {IDS_NO_DEVICE_NOTIFICATION,
             "Device notification could not be registered (RegisterDeviceNotification failed). "
             "The dialog will not detect addition or removal of ports. Contact software vendor "
             "if the problem persists"},
            {IDS_LISTENING_PORT_ZERO, "You must specify non-zero port number to listen on. ~More "
                                      "info...|Hcw_port_cannot_be_0.htm~"},
            {IDS_DEVICE_STATE,
             "Device state could not be changed. Contact software vendor if the problem persists"},
            {IDS_TOO_MANY_START_CHARS, "You cannot define more than 3 different start characters"},
            {IDS_TOO_MANY_STOP_CHARS, "You cannot define more that 3 different stop characters"},
            {IDS_NO_SOCKETS,
             "It appears that the networking services are not properly installed and enabled on "
             "this PC (AfxSockInit failed). If you DO have networking services installed, then "
             "this may be because you are running in the Safe Mode. Restart the PC and try again"},
            {IDS_INVALID_PORT_CONFIG, "The port settings cannot be used: %s"},
            {IDS_CONFIG_STORED_NOT_RELOADED,
             "The VSP configuration was stored, but the port could not be made to reload it. "
             "The port runs with its old settings until it is restarted."},
        });
}

// The device-key exchange calls this with Validate's reason as the argument when it refuses a
// save.
CString PanelString(UINT id, LPCSTR argument) {
    CString text = LoadCommonString(id);
    // Without an argument the loaded text is returned untouched, even when it holds "%s".
    if (argument == nullptr)
        return text;
    // The substitution is plain text replacement, not printf formatting. Only the first "%s" is
    // replaced, other percent signs are left alone, and a "%s" inside the argument is not scanned
    // again. For example, IDS_INVALID_PORT_CONFIG with "a switch setting is not 0 or 1" gives "The
    // port settings cannot be used: a switch setting is not 0 or 1".
    std::string formatted = text.Str();
    // A text without "%s" comes back unchanged, and the argument is dropped.
    if (size_t at = formatted.find("%s"); at != std::string::npos)
        formatted.replace(at, 2, argument);
    return CString(formatted.c_str());
}
