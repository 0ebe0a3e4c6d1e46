#include "applet/ds/ds_strings.h"

#include "platform/ui/resources.h"

#include <map>

namespace {

const std::map<UINT, const char*>& Texts() {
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
        // Not a device-server reply: a value is refused before it is sent.
        {430, "This setting holds a character that cannot be sent to the Device Server (a carriage "
              "return, the byte 0x02 or 0xFF, or \"|\"). Click ~here~ to view which setting it is"},
    };
    return texts;
}

} // namespace

CString LoadDSString(UINT id) {
    auto found = Texts().find(id);
    return found != Texts().end() ? CString(found->second) : CString();
}

void RegisterDSStrings(HINSTANCE module) {
    for (const auto& [id, text] : Texts())
        vsp::ui::AddString(module, id, text);
}
