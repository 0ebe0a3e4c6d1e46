/*
 * Registers the wizard's message texts with the resource module on first use, then loads them by
 * id. EnsureWizardStrings adds every id-text pair in one AddStrings call, guarded so that it runs
 * once per process even when several threads call it. WizardString calls it before each load, so a
 * lookup through WizardString never comes before registration.
 */
#include "applet/wizard/wizard_strings.h"

#include "applet/common/common_resources.h"
#include "platform/ui/resources.h"

#include <mutex>

void EnsureWizardStrings() {
    // std::call_once runs the lambda once; if the lambda throws, the flag stays unset and the next
    // call tries again.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The texts go under the handle that AfxGetResourceHandle returns at the first call. Three
        // of them, the title, the partly programmed message and the existing script message, hold
        // a %s that the caller must fill with one string when formatting.
        vsp::ui::AddStrings(
            AfxGetResourceHandle(),
            {
                {IDS_WIZ_VSP_NOT_FOUND, "Newly created VSP could not be found. Contact software "
                                        "vendor if the problem persists"},
                {IDS_WIZ_VERIFYING_LOCAL, "Verifying whether DS is local..."},
                {IDS_WIZ_NOT_LOCAL, "This Device Server is not local. Is this correct? ~More "
                                    "info...|Hcw_msg_ds_not_local.htm~"},
                {IDS_WIZ_TITLE, "%s Connection Wizard"},
                {IDS_WIZ_INBAND_FOR_LOCAL,
                 "It makes no sense to use inband TCP access for local Device Server. Do you "
                 "still wish the Connection Wizard to use inband TCP access? ~More "
                 "info...|Hcw_msg_inband_for_local.htm~"},
                {IDS_WIZ_MAPPING_ADVISED,
                 "It is recommended to turn the MAC --> IP mapping on because this Device Server "
                 "is running with DHCP enabled and its IP-address can change in the future.\nDo "
                 "you still wish to use direct IP access for this Device Server? ~More "
                 "info...|Hcw_mapping_advised.htm~"},
                {IDS_WIZ_DS1_MUST_BE_LOCAL,
                 "Device Server #1 must be local. ~More info...|Hcw_ds1_must_be_local.htm~"},
                {IDS_WIZ_AVOID_FF, "You must make sure that your application won't send any "
                                   "characters with ASCII code 255 to the Device Server. ~More "
                                   "info|Hcw_2_msg_avoid_ff.htm~..."},
                {IDS_WIZ_BROADCAST_PORT_BUSY,
                 "Unable to send an auto-discovery broadcast because a local port from which this "
                 "broadcast packet is supposed to be sent is currently in use by another program. "
                 "~More info...|Hcw_bcast_port_busy.htm~"},
                {IDS_WIZ_SCRIPT_NOT_WRITTEN, "Unable to write configuration script file"},
                {IDS_WIZ_SCRIPT_NOT_LOADED, "Unable to load configuration script file"},
                {IDS_WIZ_SAME_IP, "You cannot select the same IP-address twice (Device Server "
                                  "cannot communicate with itself). ~More "
                                  "info...|Hcw_different_ip_required.htm~"},
                {IDS_WIZ_PORT_IN_USE, "This port is in use. Choose another port number. ~More "
                                      "info...|Hcw_port_in_use.htm~"},
                {IDS_WIZ_VSP_IN_USE,
                 "This VSP is currently opened by another application. Close this application "
                 "first to allow the Wizard to change port settings. ~More "
                 "info...|Hcw_vsp_in_use.htm~"},
                {IDS_WIZ_SERIAL_SDF_NOT_FOUND, "Unable to find serial settings definition file "
                                               "(wizserial.sdf). ~More "
                                               "info...|Hcw_serial_sdf_not_found.htm~"},
                {IDS_WIZ_PARTLY_PROGRAMMED,
                 "The link could not be completed. Already programmed with the new settings, "
                 "which they keep: %s."},
                {IDS_WIZ_EDITOR_NOT_STARTED, "Unable to start the editor for the configuration "
                                             "script file"},
                {IDS_WIZ_SCRIPT_EXISTS, "The configuration script file %s already exists. Do "
                                        "you want to replace it?"},
            });
    });
}

CString WizardString(UINT id) {
    // After the first call this only checks the once flag, so callers of WizardString do not need
    // to register the texts themselves.
    EnsureWizardStrings();
    return LoadCommonString(id);
}
