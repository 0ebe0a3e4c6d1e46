/*
 * Turns message ids into COM error information. RegisterMessages installs the text table as string
 * resources, and LoadMessage reads one text back by id. Each Report function builds a final text,
 * optionally adding a hex code and the system's description of it, and hands it to SetErrorText.
 * Every report is set with E_FAIL against CLSID_PortManager and the interface the caller names,
 * and none returns a result.
 */
#include "automation/messages.h"

#include "automation/interfaces.h"
#include "platform/base/text.h"
#include "platform/com/error_info.h"
#include "platform/ui/resources.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"

#include <cstdio>

namespace portman {

namespace {

// LoadStringA truncates to this size including the terminator, so a loaded message keeps at most
// 255 characters.
constexpr int kMessageBuffer = 256;

// The ANSI text is widened to UTF-16 for the error object; no help file or help context is given.
void SetErrorText(const std::string& text, REFIID iid) {
    std::u16string wide = vsp::FromAnsi(text);
    AtlSetErrorInfo(CLSID_PortManager, wide.c_str(), 0, nullptr, iid, E_FAIL);
}

} // namespace

// The ids follow MessageId one to one, with no entry for 101; texts containing "%s" are meant for
// ReportStepFailure.
void RegisterMessages(HINSTANCE module) {
    vsp::ui::AddStrings(
        module,
        {
            {kMessageProjectName, "PortMan"},
            {kMessageUnsupportedWindows,
             "Unsupported Windows version. This program can only run on Windows 98, ME, 2000, "
             "NT4, Server2003, and XP"},
            {kMessageManagerDeviceMissing,
             "VAR Ezivoro device could not be found. The dialog will continue in read-only mode. "
             "Contact software vendor if the problem persists"},
            {kMessageCouldNotOpenKey, "Could not open registry key"},
            {kMessageDeviceSetNotOpened,
             "Device info set could not be opened (SetupDiGetClassDevs failed). Contact software "
             "vendor if the problem persists"},
            {kMessagePortNotAdded,
             "New VSP could not be added (%s failed). Contact software vendor if the problem "
             "persists"},
            {kMessagePortNotDeleted,
             "The VSP could not be deleted (%s failed). Contact software vendor if the problem "
             "persists"},
            {kMessagePortBusyNotDeleted,
             "This VSP is currently opened by another application and cannot be deleted. ~More "
             "info...|Hvsp_msg_vsp_in_use.htm~"},
            {kMessageStateNotChanged,
             "Device state could not be changed. Contact software vendor if the problem persists"},
            {kMessageConfigNotLoaded, "VSP device configuration could not be loaded. Contact "
                                      "software vendor if the problem persists"},
            {kMessageSwitchStringEmpty, "Switch string cannot be NULL. Please, define a string "
                                        "that contains at least one character"},
            {kMessageSubstitutionQuestion,
             "You have chosen the name that is currently assigned to a standard COM port. The COM "
             "driver for this port will be substituted with the MIREL. Are you sure you want to "
             "continue? ~More info...|Hvsp_msg_substitution_required.htm~"},
            {kMessagePortBusyNotAltered,
             "This VSP is currently opened by another application. Port properties cannot be "
             "altered at this time. ~More info...|Hvsp_msg_vsp_in_use.htm~"},
            {kMessageConfigNotSaved, "VSP device configuration could not be saved. Contact "
                                     "software vendor if the problem persists"},
            {kMessageConfigNotUpdated, "VSP configuration could not be updated. Contact software "
                                       "vendor if the problem persists"},
            {kMessagePropertyPageNotAdded, "VSP property page could not be added. Contact "
                                           "software vendor if the problem persists"},
        });
}

// The module is found by its file name rather than through ModuleHandle(); a failed load gives an
// empty text, which the reports still send as is.
std::string LoadMessage(UINT id) {
    char text[kMessageBuffer] = {};
    if (LoadStringA(GetModuleHandleA("PortMan.dll"), id, text, kMessageBuffer) <= 0)
        return {};
    return text;
}

// FormatMessageA writes at most 512 bytes; when it has no text for the code, the buffer stays
// zeroed and the report ends after the newline. For code 5 the result is "<text> (0x00000005)\n"
// followed by the system text.
void ReportTextWithCode(const std::string& text, DWORD code, REFIID iid) {
    char system[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), system, sizeof system, nullptr);
    char number[16];
    std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(code));
    SetErrorText(text + " (0x" + number + ")\n" + system, iid);
}

void ReportPlainText(const std::string& text, REFIID iid) {
    SetErrorText(text, iid);
}

void ReportErrorInfo(UINT id, DWORD code, REFIID iid) {
    ReportTextWithCode(LoadMessage(id), code, iid);
}

// GetLastError is evaluated as an argument, before LoadMessage runs, so LoadStringA cannot
// overwrite the code being reported.
void ReportLastError(UINT id, REFIID iid) {
    ReportErrorInfo(id, GetLastError(), iid);
}

// Only the first "%s" is replaced; a message without one is reported unchanged. Message 106 with
// step S becomes "New VSP could not be added (S failed). ..." before the code is appended.
void ReportStepFailure(UINT id, const char* step, DWORD code, REFIID iid) {
    std::string message = LoadMessage(id);
    size_t insert = message.find("%s");
    if (insert != std::string::npos)
        message.replace(insert, 2, step);
    ReportTextWithCode(message, code, iid);
}

void ReportPlainMessage(UINT id, REFIID iid) {
    ReportPlainText(LoadMessage(id), iid);
}

} // namespace portman
