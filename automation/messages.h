#pragma once
// The library's message table (string resources 100 to 116, language 1033) and the error
// reports that carry its texts as COM error information: the source is the coclass's ProgID,
// the interface the one whose call failed, the result E_FAIL.

#include "platform/com/types.h"

#include <string>

namespace portman {

enum MessageId : UINT {
    kMessageProjectName = 100,
    kMessageUnsupportedWindows = 102,
    kMessageManagerDeviceMissing = 103,
    kMessageCouldNotOpenKey = 104,
    kMessageDeviceSetNotOpened = 105,
    kMessagePortNotAdded = 106,
    kMessagePortNotDeleted = 107,
    kMessagePortBusyNotDeleted = 108,
    kMessageStateNotChanged = 109,
    kMessageConfigNotLoaded = 110,
    kMessageSwitchStringEmpty = 111,
    kMessageSubstitutionQuestion = 112,
    kMessagePortBusyNotAltered = 113,
    kMessageConfigNotSaved = 114,
    kMessageConfigNotUpdated = 115,
    kMessagePropertyPageNotAdded = 116,
};

// Registers the table as the string resources of `module`.
void RegisterMessages(HINSTANCE module);
// A message of the library found by its file name "PortMan.dll" (at most 255 characters).
std::string LoadMessage(UINT id);

// The message with a code: "<message> (0x<code in 8 lower-case hex digits>)\n<system text>".
void ReportErrorInfo(UINT id, DWORD code, REFIID iid);
// The same with GetLastError.
void ReportLastError(UINT id, REFIID iid);
// A message whose "%s" names the failed step, with a code.
void ReportStepFailure(UINT id, const char* step, DWORD code, REFIID iid);
// Said when no COM name is free for a port given none: what to do instead, rather than a code.
inline constexpr char kNoFreeComName[] = "New VSP could not be added: no free name among "
                                         "COM1-COM254; give a name such as COM255";

// A ready text with a code, and a plain text (no code).
void ReportTextWithCode(const std::string& text, DWORD code, REFIID iid);
void ReportPlainText(const std::string& text, REFIID iid);
void ReportPlainMessage(UINT id, REFIID iid);

} // namespace portman
