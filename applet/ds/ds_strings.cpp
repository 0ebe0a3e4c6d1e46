/*
 * Holds the device-server message texts in one table from id to text and hands them out in two
 * ways. LoadDSString looks up one text by id, and RegisterDSStrings passes every entry, with a
 * module handle, to vsp::ui::AddString. Both go through Texts(), which builds the table once, on
 * first call. The ids are listed out of numeric order, but std::map keeps them sorted by key, so
 * iteration follows ascending id. The texts keep their "~...~" spans and the "%s" of id 202
 * exactly as written, and neither function here expands or interprets them.
 */
#include "applet/ds/ds_strings.h"

#include "platform/ui/resources.h"

#include <map>

namespace {

// A function-local static rather than an object at namespace scope. The map is therefore built on
// first use, even when another static initializer is the first caller, and its one-time
// construction is thread-safe under C++11.
const std::map<UINT, const char*>& Texts() {
    // Each id should appear once, since with two equal keys in the initializer list only one entry
    // would be kept. Distinct ids may share a text, as 422 and 423 do. The values point at string
    // literals, which live for the whole program, so the pointers stay valid after Texts()
    // returns.
    static const std::map<UINT, const char*> texts = {
        {206, "No response received from this IP-address (and port). ~More "
              "info...|Hsct_status_no_response.htm~"},
        {207, "Device Server did not return the status information. This means that this DS is "
              "running an older firmware version. ~More info...|Hsct_status_no_info.htm~"},
        {208, "Device Server is operating normally"},
        {209, "Device Server is running in the error mode and must be re-initialized. ~More "
              "info...|Hsct_status_error_mode.htm~"},
        {210, "Although there is SOME device at this IP-address it appears that this is not a "
              "Device Server. ~More info...|Hsct_status_unknown_device.htm~"},
        {211, "Device Server is running in the firmware upgrade mode and is ready to accept new "
              "firmware file. ~More info...|Hsct_status_firmware_upgrade.htm~"},
        {212, "Device Server has not yet obtained its IP-address from the DHCP server. ~More "
              "info...|Hsct_status_no_ip.htm~"},
        {213, "Current IP-address is unreachable. ~More info...|Hsct_status_ip_unreachable.htm~"},
        {214, "Device Server is locating the destination host (ARP search)"},
        {215, "TCP connection is established or being closed"},
        {216, "UDP connection established."},
        {217, "Connection is closed (Device Server is idle)"},
        {218, "Connection is being established"},
        {219, "Remote side has reset the connection"},
        {220,
         "UDP Network Programming Session is in progress. ~More info...|Hsct_status_prog.htm~"},
        {221,
         "TCP Network Programming Session is in progress. ~More info...|Hsct_status_prog.htm~"},
        {222, "Serial Programming Session is in progress. ~More info...|Hsct_status_prog.htm~"},
        {223,
         "HTTP Network Programming Session is in progress. ~More info...|Hsct_status_prog.htm~"},
        {225, "(Serial-to-Ethernet and Ethernet-to-serial buffer overflow). ~More "
              "info...|Hsct_status_overflow.htm~"},
        {226, " (Serial-to-Ethernet buffer overflow). ~More info...|Hsct_status_overflow.htm~"},
        {227, " (Ethernet-to-serial buffer overflow). ~More info...|Hsct_status_overflow.htm~"},
        {228, "Logging on the ZRS server"},
        {229, "ZRS login failed"},
        {230, "Upgrading the Device Server..."},
        {231, "Changing Device Server IP-address..."},
        {232, "Performing MAC-->IP mapping..."},
        {233, "Logging in..."},
        {234, "Initializing..."},
        {235, "Rebooting Device Server..."},
        {236, "Switching to the Quillent..."},
        {238, "Connecting to the Device Server..."},
        {239,
         "Inband (TCP) access method is defined for this Device Server and the Scoutel was unable "
         "to establish a TCP connection to the DS. ~More info...|Hsct_msg_could_not_connect.htm~"},
        {240, "Selecting the Device Server in the broadcast mode..."},
        {241,
         "Unexpected error! Please, contact the developers of this software! [Unable to login]"},
        {246, "Press the setup button on the Device Server. ~More "
              "info...|Hsct_msg_press_setup_btn.htm~"},
        {250, "Logging out..."},
        {251, "Checking Device Server status..."},
        {260, "Device Server has responded with an error code. Click ~here~ to view which command "
              "has failed"},
        {264, "Unexpected error!  Please, contact the developers of this software! [Invalid "
              "Ethernet address]"},
        {265, "There was no response from this Device Server. Make sure it is online, connected to "
              "the network, and being accessed correctly (address book mode only). ~More "
              "info...|Hsct_msg_no_response_net.htm~"},
        {266, "There was no response from the Device Server. Make sure it is powered, its serial "
              "port is connected to the COM port of this PC, and the Device Server is in the "
              "serial programming mode. ~More info...|Hsct_msg_no_response_ser.htm~"},
        {277, "You have entered an incorrect login password. Please, try again. ~More "
              "info...|Hsct_msg_incorrect_pwd.htm~"},
        {278, "Input login password for this Device Server. ~More info...|Hsct_msg_input_pwd.htm~"},
        {280, "Requested operation cannot be completed because the Device Server is in the serial "
              "programming mode or the serial programming session is in progress. ~More "
              "info...|Hsct_msg_cannot_execute.htm~"},
        {285, "This IP-address is invalid. Setting it will result in the inability to access the "
              "Device Server through the network. ~More info...|Hsct_msg_invalid_ip.htm~"},
        {288, "Failed to put the Device Server into the firmware upgrade mode. Quillent may not be "
              "installed. ~More info...|Hsct_msg_failed_start_quillent.htm~"},
        {292,
         "Such address book entry already exists. ~More info...|Hsct_msg_duplicate_entry.htm~"},
        {417, "Please wait..."},
        {420, "Connection established"},
        {421, "Connection lost"},
        {428, "No Device Server selected"},
        {16, "I/O Demo"},
        {201, "Scoutel"},
        {202, "Settings: DS %s"},
        {203, "Device Servers on the local network segment. This list is created automatically by "
              "the Scoutel.\nClick here to learn more about the auto-discovery access mode. ~More "
              "info...|Hsct_mode_auto.htm~"},
        {204, "Device Servers from the address book. The address book is created manually using "
              "Add, Remove, and Edit buttons.\nClick here to learn more about the address book "
              "access mode. ~More info...|Hsct_mode_book.htm~"},
        {205, "Available physical COM ports on this PC. Connect the serial port of the DS to the "
              "unused COM port and select this COM in the list.\nClick here to learn more about "
              "the COM access mode. ~More info...|Hsct_mode_com.htm~"},
        {237, "Resetting the Quillent..."},
        {242, "Power the Device Server off, press and hold the setup button, and power the Device "
              "Server back on while keeping the button pressed. The upgrade process will start "
              "after that. ~More info...|Hsct_msg_powerup_with_btn.htm~"},
        {243, "Setting description file contains error(s). ~More info...|Hsct_msg_sdf_error.htm~"},
        {244,
         "File could not be opened. This may be because the file is opened by another application"},
        {245, "Upgrade completed successfully. Switch the Device Server off and back on to start "
              "normal operation. DS initialization may be required after the upgrade. ~More "
              "info...|Hsct_msg_serial_upgr_completed.htm~"},
        {247,
         "This Device Server is currently running in the firmware upgrade mode. Requested function "
         "is not available at this time. ~More info...|Hsct_msg_func_not_supp_fum.htm~"},
        {248, "This Device Server is running in the error mode. This means that newly loaded "
              "firmware has some new (different) settings that need to be initialized. Do you want "
              "to do this right now? ~More info...|Hsct_msg_init_required.htm~"},
        {249, "Firmware upgrade completed successfully"},
        {254, "Unexpected Quillent error. Firmware upgrade has failed. ~More "
              "info...|Hsct_msg_unexpected_qlnt_error.htm~"},
        {255, "The firmware on this Device Server is outdated (earlier than V.xx) and does not "
              "support this function. You are recommended to upgrade to firmware V3.xx or higher"},
        {256, "After firmware upload and reboot the Device Server has still entered the firmware "
              "upgrade mode. This means that you have downloaded an invalid file or that the "
              "upload was incomplete. ~More info...|Hsct_msg_inv_fware_uploaded.htm~"},
        {276, "This Device Server is (still) running in the error mode. Press <Retry> to repeat "
              "the initialization. If the problem persists the Device Server may be "
              "malfunctioning. ~More info...|Hsct_msg_init_failed.htm~"},
        {279, "Device Server is currently running in the error mode, which means that some of its "
              "settings are invalid. You are recommended to initialize the Device Server first. "
              "Continue still? ~More info...|Hsct_msg_init_recommended.htm~"},
        {281, "This Device Server has a data connection in progress. Performing requested "
              "operation will abort this connection. Continue still? ~More "
              "info...|Hsct_msg_data_link_in_prog.htm~"},
        {282, "This Device Server has DHCP enabled. New IP-address may work but the use of this "
              "new IP will neither be authorized, nor noted by the DHCP server. Do you still want "
              "to continue? ~More info...|Hsct_msg_dhcp_conflict.htm~"},
        {283, "This function requires out-of-band (UDP) access to the Device Server. Inband (TCP) "
              "access is currently selected for the Device Server so this function cannot be used. "
              "~More info...|Hsct_msg_udp_access_required.htm~"},
        {284, "Inband (TCP) access method is selected for this Device Server. Initialization is "
              "not allowed this would disable inband access and subsequent communications with the "
              "Scoutel. ~More info...|Hsct_msg_init_not_allowed.htm~"},
        {286, "IP-address was changed successfully but the Scoutel cannot locate this Device "
              "Server on the network. ~More info...|Hsct_msg_ds_lost_after_ch_ip.htm~"},
        {287, "New IP-address is unreachable. ~More info...|Hsct_msg_ip_unreachable.htm~"},
        {290, "Firmware upgrade has failed. This may be because you are trying to upload an "
              "invalid file or because of communications error. ~More "
              "info...|Hsct_msg_inv_file_or_comm_err.htm~"},
        {291, "Password and re-typed password do not match. ~More "
              "info...|Hsct_msg_new_pwd_not_accepted.htm~"},
        {293, "Scoutel cannot locate the Device Server after making it enter the firmware upgrade "
              "mode. This may be because the IP-address (or MAC-address) of this Device Server has "
              "changed. ~More info...|Hsct_msg_ds_lost_after_enter_ql.htm~"},
        {294, "Firmware upgrade was aborted by the Device Server. This may be because of "
              "communications error or because you are trying to upload a wrong file (see command "
              "~Details~). ~More info...|Hsct_msg_fware_upload_aborted.htm~"},
        {295, "Unable to open the serial port. The serial port may be in use by another program"},
        {296, "You cannot select this DS because its IP-address is unreachable. ~More "
              "info...|Hcw_msg_ip_invalid.htm~"},
        {297, "Communications error was detected during the serial firmware upload. Firmware "
              "upgrade has failed. ~More info...|Hsct_msg_serial_upload_failed.htm~"},
        {300, "The IP-address of this DS is unreachable and the DS can only be accessed in the "
              "broadcast mode. The firmware on this Device Server is outdated and does not support "
              "broadcast access. Assign a compatible IP-address or upgrade to firmware V3.xx or "
              "higher (recommended). ~More info...|Hsct_msg_bcast_access_not_supp.htm~"},
        {302, "Password for this Device Server will be disabled. ~More "
              "info...|Hsct_msg_pwd_disabled.htm~"},
        {303,
         "All Settings will be restored to their default factory values\nDo you wish to continue?"},
        {304, "All Settings except IP-address will be restored to their default factory values. Do "
              "you wish to continue?"},
        {305, "Initialization was completed successfully but the Scoutel was unable to locate this "
              "Device Server on the network. ~More info...|Hsct_msg_ds_lost_after_init.htm~"},
        {306,
         "Upgrade completed successfully but the Scoutel was unable to locate this Device Server "
         "on the network after rebooting it. ~More info...|Hsct_msg_ds_lost_after_exit_ql.htm~"},
        {416, "Corrupted installation: unable to find SDF files. ~More "
              "info...|Hsct_msg_sdf_not_found.htm~"},
        {418, "You cannot select this DS because it did not respond"},
        {422, "Uploading firmware, please wait..."},
        {423, "Uploading firmware, please wait..."},
        {424, "Unable to send an auto-discovery broadcast because a local port from which this "
              "broadcast packet is supposed to be sent is currently in use by another program. "
              "~More info...|Hsct_msg_bcast_port_busy.htm~"},
        {426,
         "No Device Servers were discovered. This may be because none are connected to your local "
         "network segment or because there is a firewall on this PC/network that is interfering "
         "with auto-discovery process. ~More info...|Hsct_troubleshooting_ad.htm~"},
        {427, "Address book is empty. Click Add to create an address book entry. ~More "
              "info...|Hsct_mode_book.htm~"},
        // Not a device-server reply: a value is refused before it is sent.
        {430, "This setting holds a character that cannot be sent to the Device Server (a carriage "
              "return, the byte 0x02 or 0xFF, or \"|\"). Click ~here~ to view which setting it is"},
        // The registry refused the address book: what was added or changed is not kept.
        // A value the description file refuses is stopped before anything is written.
        {432, "The value of a setting is not valid for this Device Server, so no setting was "
              "written. Click ~here~ to view which setting it is"},
        {431, "The address book could not be saved. Entries added, removed or changed in this "
              "session will be lost."},
    };
    // Returns a reference to the single static map, so every caller sees the same entries.
    return texts;
}

} // namespace

CString LoadDSString(UINT id) {
    // Texts() is called twice, but both calls return the same map, so comparing the result of find
    // with that map's end() is valid.
    auto found = Texts().find(id);
    // An id with no entry gives an empty CString rather than an error. For example, 224, which
    // lies between the listed ids 223 and 225, comes back empty.
    return found != Texts().end() ? CString(found->second) : CString();
}

void RegisterDSStrings(HINSTANCE module) {
    // Registration goes in ascending id order regardless of how the table is listed: the first
    // call passes id 16 ("I/O Demo") and the last passes 432, each with the same module handle.
    // The text pointers handed over are the literals themselves.
    for (const auto& [id, text] : Texts())
        vsp::ui::AddString(module, id, text);
}
