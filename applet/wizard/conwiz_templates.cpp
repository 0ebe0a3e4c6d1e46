/*
 * Builds in-memory dialog templates for the connection wizard's frame and for every step, then
 * registers them with the current resource module. Small helpers fix the style, column and size of
 * each kind of control. Step() places each step's own items between a shared title line and hidden
 * help topic at the top and a link line at the bottom. Steps() lists every step, and
 * EnsureWizardResources adds the common resources, the wizard strings, the frame and then the
 * steps exactly once, whatever the number of callers. The templates exist in the module only after
 * that call has run.
 */
#include "applet/common/common_resources.h"
#include "applet/common/wizard.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

#include <mutex>

namespace {

using vsp::ui::DialogItemTemplate;
using vsp::ui::DialogTemplate;

// Style sets shared by the helpers. kRadio has no WS_TABSTOP, so in a radio group only the button
// built by FirstRadio takes the tab stop, and the arrow keys move among the rest.
constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kDropList = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// DS_CONTROL lets a step act as a child control of the wizard frame, so tabbing runs across both.
// WS_VISIBLE is absent, so a step is created hidden until it is shown.
constexpr DWORD kStepStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;

// Wraps the aggregate so that every template lists its fields in one order: class, text, id,
// style, then x, y, width and height in dialog units.
DialogItemTemplate Item(const char* windowClass, const char* text, int id, DWORD style, int x,
                        int y, int width, int height) {
    return DialogItemTemplate{windowClass, text, id, style, x, y, width, height};
}

// The first radio button of a group starts the group and takes the tab stop.
DialogItemTemplate FirstRadio(const char* text, int id, int y) {
    return Item(WC_BUTTON, text, id, kRadio | WS_GROUP | WS_TABSTOP, 10, y, 250, 12);
}
// Same column and size as FirstRadio but without WS_GROUP, so it joins the group opened by the
// nearest FirstRadio above it in item order.
DialogItemTemplate Radio(const char* text, int id, int y) {
    return Item(WC_BUTTON, text, id, kRadio, 10, y, 250, 12);
}
// Style 0 leaves the control invisible. It only carries text that the step reads at run time, such
// as a help topic, a title format or an alternate wording.
DialogItemTemplate Hidden(const char* text, int id) {
    return Item(WC_STATIC, text, id, 0, 0, 0, 10, 10);
}
// The default height of 16 fits about two lines. Callers pass 20, 40 or 60 for longer text.
DialogItemTemplate Text(const char* text, int id, int y, int height = 16) {
    return Item(WC_STATIC, text, id, kShown, 10, y, 260, height);
}
// The text is empty because the address is filled in at run time. Every address box is 100 by 13
// units, and only its position varies.
DialogItemTemplate IpControl(int id, int x, int y) {
    return Item(WC_IPADDRESS, "", id, kShown | WS_TABSTOP, x, y, 100, 13);
}

// A step: its title (1129), the link line (1065), the help topic (1354), and its own items.
DialogTemplate Step(int id, const char* title, const char* helpTopic,
                    std::vector<DialogItemTemplate> items) {
    DialogTemplate dialog;
    dialog.id = id;
    dialog.style = kStepStyle;
    dialog.width = 280;
    dialog.height = 180;
    // Every step begins with the title at IDC_CW_TITLE and the hidden help topic. Their item
    // order, followed by the step's items and then the link line, is also the creation and tab
    // order.
    dialog.items = {Item(WC_STATIC, title, IDC_CW_TITLE, kShown, 10, 2, 260, 12),
                    Hidden(helpTopic, IDC_CW_HELP_TOPIC)};
    // Moves each item out of the caller's vector, so that vector is left holding moved-from
    // entries.
    for (DialogItemTemplate& item : items)
        dialog.items.push_back(std::move(item));
    // The link line is appended last at y 166, just under the content, and it stays inside the
    // 180-unit step height.
    dialog.items.push_back(Item(WC_STATIC, "", IDC_CW_LINK, kShown, 10, 166, 260, 12));
    return dialog;
}

// Builds the frame. The step area is 280 by 180, the same as Step's width and height, so a step
// fills it exactly. That frame has no WS_VISIBLE and is never drawn. The picture fills the left
// column, and the buttons sit in a row at y 192.
DialogTemplate Wizard() {
    DialogTemplate dialog;
    dialog.id = IDD_CONWIZARD;
    dialog.caption = "Connection Wizard";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    dialog.width = 390;
    dialog.height = 214;
    dialog.items = {
        Item(WC_STATIC, "", IDC_CW_PICTURE, kShown | SS_BITMAP, 5, 5, 95, 180),
        Item(WC_STATIC, "", IDC_WIZARD_STEP_AREA, SS_BLACKFRAME, 105, 5, 280, 180),
        Item(WC_BUTTON, "< Back", IDC_WIZARD_BACK, kButton, 170, 192, 50, 14),
        Item(WC_BUTTON, "Next >", IDC_WIZARD_NEXT, kButton | BS_DEFPUSHBUTTON, 220, 192, 50, 14),
        Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 276, 192, 50, 14),
        Item(WC_BUTTON, "Help", IDHELP, kButton, 332, 192, 50, 14),
    };
    return dialog;
}

// Builds the Specify step. The MAC frame uses style 0 and sits at 85,50 like the IP control, so it
// starts hidden over the same spot. The hidden texts hold other wordings for the radio buttons and
// the address label.
std::vector<DialogItemTemplate> Specify(bool withMac) {
    std::vector<DialogItemTemplate> items = {
        FirstRadio("Device Server is not accessible from this PC", IDC_CW_NOT_ACCESSIBLE, 20),
        Radio("Device Server is accessible from this PC", IDC_CW_ACCESSIBLE, 34),
        Item(WC_STATIC, "IP-address:", IDC_CW_ADDRESS_LABEL, kShown, 20, 52, 60, 10),
        IpControl(IDC_CW_IP, 85, 50),
        Item(WC_STATIC, "Access method:", IDC_STATIC, kShown, 20, 86, 60, 10),
        Item(WC_COMBOBOX, "", IDC_CW_ACCESS_METHOD, kDropList, 85, 84, 100, 60),
        Item(WC_STATIC, "Port:", IDC_STATIC, kShown, 20, 104, 60, 10),
        Item(WC_EDIT, "", IDC_CW_ACCESS_PORT, kEdit | ES_NUMBER, 85, 102, 50, 12),
        Item(WC_BUTTON, "Select from the list...", IDC_CW_SELECT, kButton, 85, 122, 100, 14),
        Hidden("Device Server is not accessible from\nthis Network Segment",
               IDC_CW_TEXT_SEGMENT_NOT),
        Hidden("Device Server is accessible from\nthis Network Segment", IDC_CW_TEXT_SEGMENT),
        Hidden("Device Server is not accessible from this PC", IDC_CW_TEXT_PC_NOT),
        Hidden("Device Server is accessible from  this PC", IDC_CW_TEXT_PC),
        Hidden("MAC-address:", IDC_CW_TEXT_MAC),
        Hidden("IP-address:", IDC_CW_TEXT_IP),
    };
    if (withMac) {
        // The mapping check box at y 68 fits between the address row at y 50 and the access method
        // row at y 84.
        items.push_back(
            Item(WC_BUTTON, "Enable MAC --> IP mapping", IDC_CW_MAPPING, kCheck, 20, 68, 150, 12));
        items.push_back(Item(WC_STATIC, "", IDC_CW_MAC_FRAME, 0, 85, 50, 120, 13));
    }
    return items;
}

// Three radio buttons in one group at y 30, 46 and 62. Side 1 opens the group and holds the tab
// stop.
std::vector<DialogItemTemplate> Who(const char* side1, const char* side2, const char* any) {
    return {FirstRadio(side1, IDC_CW_SIDE1, 30), Radio(side2, IDC_CW_SIDE2, 46),
            Radio(any, IDC_CW_ANY_SIDE, 62)};
}

// Builds a "don't show" screen. The explanation is 60 units high from y 24, and the
// IDC_CW_DONT_SHOW check box at y 140 sits above the link line at y 166.
std::vector<DialogItemTemplate> DontShow(const char* text, const char* checkText) {
    return {Text(text, IDC_STATIC, 24, 60),
            Item(WC_BUTTON, checkText, IDC_CW_DONT_SHOW, kCheck, 10, 140, 200, 12)};
}

// setAsPc adds a button under the netmask row. Among the callers in Steps() only the gateway step
// for end 1 passes true.
std::vector<DialogItemTemplate> Gateway(const char* notText, const char* text, bool setAsPc) {
    std::vector<DialogItemTemplate> items = {
        FirstRadio(notText, IDC_CW_NOT_ACCESSIBLE, 24),
        Radio(text, IDC_CW_ACCESSIBLE, 40),
        Item(WC_STATIC, "Gateway IP-address:", IDC_STATIC, kShown, 20, 62, 70, 10),
        IpControl(IDC_CW_GATEWAY_IP, 95, 60),
        Item(WC_STATIC, "Netmask:", IDC_STATIC, kShown, 20, 80, 70, 10),
        IpControl(IDC_CW_NETMASK, 95, 78)};
    if (setAsPc)
        items.push_back(
            Item(WC_BUTTON, "Set as on this PC", IDC_CW_SET_AS_PC, kButton, 95, 98, 80, 14));
    return items;
}

// Two numeric edits for the two listening ports come first, then the UDP/TCP radio group, whose
// first button opens the group.
std::vector<DialogItemTemplate> Protocol(const char* first, const char* second) {
    return {Item(WC_STATIC, first, IDC_STATIC, kShown, 10, 24, 160, 10),
            Item(WC_EDIT, "", IDC_CW_LISTEN1, kEdit | ES_NUMBER, 180, 22, 50, 12),
            Item(WC_STATIC, second, IDC_STATIC, kShown, 10, 42, 160, 10),
            Item(WC_EDIT, "", IDC_CW_LISTEN2, kEdit | ES_NUMBER, 180, 40, 50, 12),
            FirstRadio("UDP/IP transport protocol", IDC_CW_UDP, 64),
            Radio("TCP/IP transport protocol", IDC_CW_TCP, 78)};
}

// Each template carries its own id, so one step can be told from another by that id rather than by
// its place in this list.
std::vector<DialogTemplate> Steps() {
    std::vector<DialogTemplate> steps;
    steps.push_back(
        Step(IDD_CW_WELCOME, "", "cw_welcome.htm",
             {Item(WC_STATIC, "% Connection Wizard", IDC_CW_WELCOME_TITLE, kShown, 10, 20, 260, 24),
              Text("This wizard helps you link Virtual Serial Ports, applications and "
                   "% Device Servers. Click Next to continue.",
                   IDC_CW_WELCOME_TEXT, 50, 40)}));
    steps.push_back(Step(
        IDD_CW_KIND, "What kind of link do you want to create?", "cw_kind.htm",
        {FirstRadio("Create a link between a Virtual Serial Port and a Device Server",
                    IDC_CW_KIND_PORT, 24),
         Radio("Configure a Device Server for direct communications with an application on this PC",
               IDC_CW_KIND_APPLICATION, 40),
         Radio("Create a link between two Device Servers", IDC_CW_KIND_SERVERS, 56),
         Radio("Finish remote job", IDC_CW_KIND_REMOTE_JOB, 72)}));
    steps.push_back(
        Step(IDD_CW_SPECIFY, "Specify the Device Server%i", "cw_%d_target_ds.htm", Specify(false)));
    // Appended after Step() has returned, so the hidden title format follows the link line in item
    // order. The steps with a "%i" title, namely Specify, No gateway, No serial and Serial, each
    // add a copy like this.
    steps.back().items.push_back(Hidden("Specify the Device Server%i", IDC_CW_TITLE_FORMAT));
    steps.push_back(Step(IDD_CW_SPECIFY_PORT_LINK, "Specify the Device Server",
                         "cw_1_target_ds.htm", Specify(true)));
    // The access method combo and the port edit start with WS_DISABLED. The COM port list, the
    // address controls and the select button are all placed together, side by side.
    steps.push_back(Step(
        IDD_CW_ACCESS, "How can the Device Server be accessed?", "cw_4_access.htm",
        {FirstRadio("Via the serial port", IDC_CW_VIA_SERIAL, 20),
         Radio("Via the network", IDC_CW_VIA_NETWORK, 34),
         Item(WC_LISTBOX, "", IDC_CW_COM_PORTS, kShown | WS_TABSTOP | WS_BORDER, 20, 50, 80, 60),
         Item(WC_STATIC, "IP-address:", IDC_CW_ADDRESS_LABEL, kShown, 110, 52, 50, 10),
         IpControl(IDC_CW_IP, 165, 50),
         Item(WC_STATIC, "Access method:", 1312, kShown, 110, 70, 50, 10),
         Item(WC_COMBOBOX, "", IDC_CW_ACCESS_METHOD, kDropList | WS_DISABLED, 165, 68, 100, 60),
         Item(WC_STATIC, "Port:", 1355, kShown, 110, 88, 50, 10),
         Item(WC_EDIT, "", IDC_CW_ACCESS_PORT, kEdit | WS_DISABLED, 165, 86, 50, 12),
         Item(WC_BUTTON, "Select DS from the list...", IDC_CW_SELECT, kButton, 165, 104, 100,
              14)}));
    steps.push_back(Step(IDD_CW_SCRIPT, "Which configuration script do you want to use?",
                         "cw_4_script.htm",
                         {Item(WC_EDIT, "", IDC_CW_SCRIPT_PATH, kEdit, 10, 30, 200, 12),
                          Item(WC_BUTTON, "Browse", IDC_CW_BROWSE, kButton, 215, 29, 50, 14)}));
    // The "configure now" radio button sits at y 90, well below the first one. This leaves room
    // between them for the script label, path and Browse button. The COM port list has no
    // WS_VISIBLE, so it starts hidden.
    steps.push_back(
        Step(IDD_CW_INACCESSIBLE, "How will the Device Server be programmed?",
             "cw_%d_progr_inaccessible_DS.htm",
             {FirstRadio("Generate configuration script file and configure the Device Server later",
                         IDC_CW_SCRIPT_LATER, 20),
              Radio("Configure the Device Server now via the serial port", IDC_CW_PROGRAM_NOW, 90),
              Item(WC_STATIC, "Configuration script file:", IDC_CW_SCRIPT_LABEL, kShown, 20, 36,
                   200, 10),
              Item(WC_EDIT, "", IDC_CW_SCRIPT_PATH, kEdit, 20, 50, 190, 12),
              Item(WC_BUTTON, "Browse", IDC_CW_BROWSE, kButton, 215, 49, 50, 14),
              Item(WC_LISTBOX, "", IDC_CW_COM_PORTS, WS_TABSTOP | WS_BORDER, 20, 106, 80, 50)}));
    steps.push_back(Step(IDD_CW_WHO_PORT, "Which side will have to send the data first?",
                         "cw_1_who_first.htm",
                         Who("Virtual Serial Port", "Device Server",
                             "Any side (Virtual Serial Port or Device Server)")));
    steps.push_back(Step(
        IDD_CW_WHO_APPLICATION, "Which side of this connection will have to send the data first?",
        "cw_2_who_first.htm",
        Who("Your application", "Device Server", "Any side (your application or Device Server)")));
    steps.push_back(Step(IDD_CW_WHO_SERVERS,
                         "Which side of this connection will have to send the data first?",
                         "cw_3_who_first.htm",
                         Who("Device Server #1", "Device Server #2",
                             "Any side (Device Server #1 or Device Server #2)")));
    // Unlike the next two "don't show" screens, this title has no "%i" and the step adds no hidden
    // title format.
    steps.push_back(Step(IDD_CW_BOTH_LOCAL, "Both Device Servers are on this network segment",
                         "cw_3_both_local.htm",
                         DontShow("Both Device Servers are on the local network segment: no "
                                  "gateway and netmask are needed.",
                                  "Don't show this screen in the future")));
    steps.push_back(Step(IDD_CW_NO_GATEWAY, "No gateway and netmask needed%i",
                         "cw_%d_no_gateway.htm",
                         DontShow("This Device Server does not need its gateway and netmask for "
                                  "this link.",
                                  "Dont show this screen in the future")));
    steps.back().items.push_back(Hidden("No gateway and netmask needed%i", IDC_CW_TITLE_FORMAT));
    steps.push_back(Step(IDD_CW_NO_SERIAL, "No serial settings needed%i", "cw_%d_no_serial.htm",
                         DontShow("This Device Server keeps its serial settings: the port's "
                                  "application sets them on the fly.",
                                  "Dont show this screen in the future")));
    steps.back().items.push_back(Hidden("No serial settings needed%i", IDC_CW_TITLE_FORMAT));
    steps.push_back(Step(IDD_CW_GATEWAY, "Gateway and netmask of the Device Server",
                         "cw_%d_gateway.htm",
                         Gateway("This PC is not accessible from the Device Server",
                                 "This PC is accessible from the Device Server", false)));
    steps.push_back(Step(
        IDD_CW_GATEWAY_END1, "Gateway and netmask of the Device Server #1", "cw_3_gateway1.htm",
        Gateway("Device Server #2 is not accessible from the Device Server #1",
                "Device Server #2 is accessible from the Device Server #1", true)));
    steps.push_back(Step(
        IDD_CW_GATEWAY_END2, "Gateway and netmask of the Device Server #2", "cw_3_gateway2.htm",
        Gateway("Device Server #1 is not accessible from the Device Server #2",
                "Device Server #1 is accessible from the Device Server #2", false)));
    // The grid frame has style 0, so it is a hidden 260 by 140 static that only marks an area of
    // the step.
    steps.push_back(Step(IDD_CW_SERIAL, "Serial settings of the Device Server%i",
                         "cw_%d_serial_port.htm",
                         {Item(WC_STATIC, "", IDC_CW_GRID_FRAME, 0, 10, 20, 260, 140),
                          Hidden("Serial settings of the Device Server%i", IDC_CW_TITLE_FORMAT)}));
    // The list view, the port name label and the name combo all start near y 50 in the same
    // column, so they overlap on screen.
    steps.push_back(
        Step(IDD_CW_PORT, "Which Virtual Serial Port do you want to use?", "cw_1_vsp.htm",
             {FirstRadio("Select existing VSP", IDC_CW_EXISTING_PORT, 20),
              Radio("Create new VSP", IDC_CW_NEW_PORT, 34),
              Item(WC_LISTVIEW, "", IDC_CW_PORTS,
                   kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                   20, 50, 200, 100),
              Item(WC_STATIC, "Port name:", IDC_CW_PORT_NAME_LABEL, kShown, 20, 52, 50, 10),
              Item(WC_COMBOBOXEX, "", IDC_CW_PORT_NAME, kDropList, 75, 50, 80, 100)}));
    steps.push_back(Step(IDD_CW_PROTOCOL_PORT, "Transport protocol and listening ports",
                         "cw_1_protocol.htm",
                         Protocol("Listening port on the Virtual Serial Port:",
                                  "Listening port on the Device Server:")));
    steps.push_back(Step(
        IDD_CW_PROTOCOL_APPLICATION, "Transport protocol and listening ports", "cw_2_protocol.htm",
        Protocol("Listening port on your application:", "Listening port on the Device Server:")));
    steps.push_back(Step(IDD_CW_PROTOCOL_SERVERS, "Transport protocol and listening ports",
                         "cw_3_protocol.htm",
                         Protocol("Listening port on the Device Server #1:",
                                  "Listening port on the Device Server #2:")));
    steps.push_back(Step(IDD_CW_ONFLY, "Do you want to enable on-the-fly commands?",
                         "cw_1_onfly.htm",
                         {FirstRadio("No, disable on-the-fly commands", IDC_CW_ONFLY_OFF, 24),
                          Radio("Yes, enable on-the-fly commands, use out-of-band access method",
                                IDC_CW_ONFLY_OUT_OF_BAND, 40),
                          Radio("Yes, enable on-the-fly commands, use inband access method",
                                IDC_CW_ONFLY_INBAND, 56)}));
    steps.push_back(Step(IDD_CW_CONTROL_LINES, "Remote exchange of the control lines",
                         "cw_3_lines.htm",
                         {Item(WC_BUTTON, "Exchange the state of DTR and DSR lines", IDC_CW_DTR_DSR,
                               kCheck, 10, 30, 220, 12),
                          Item(WC_BUTTON, "Exchange the state of RTS and CTS lines", IDC_CW_RTS_CTS,
                               kCheck, 10, 46, 220, 12)}));
    // The summary edit is multiline and read-only with a vertical scroll bar, filling 260 by 120
    // under the two-line review text.
    steps.push_back(Step(
        IDD_CW_REVIEW, "Review", "cw_%d_review.htm",
        {Text("The % Connection Wizard is ready to program the link. Click Finish to continue.",
              IDC_CW_REVIEW_TEXT, 16, 20),
         Item(WC_EDIT, "", IDC_CW_SUMMARY,
              kShown | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 10, 40,
              260, 120)}));
    // Both link lines start with empty text, and their wording is set when the step runs.
    steps.push_back(Step(IDD_CW_FINAL, "The link has been set up", "cw_%d_final.htm",
                         {Item(WC_STATIC, "", IDC_CW_LINK1, kShown, 10, 30, 260, 12),
                          Item(WC_STATIC, "", IDC_CW_LINK2, kShown, 10, 46, 260, 12)}));
    return steps;
}

} // namespace

void EnsureWizardResources() {
    // A function-local once_flag. If the lambda throws, the flag stays unset, so the next call
    // runs the whole registration again.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The resource handle is read only on the first call. Later calls made under a different
        // resource handle register nothing.
        HINSTANCE module = AfxGetResourceHandle();
        // Common resources and the wizard strings are added before any dialog template.
        RegisterCommonResources(module);
        EnsureWizardStrings();
        vsp::ui::AddDialog(module, Wizard());
        // Steps() returns a temporary vector that lives for the whole loop, so moving each
        // template out of it into AddDialog is sound.
        for (DialogTemplate& step : Steps())
            vsp::ui::AddDialog(module, std::move(step));
    });
}
