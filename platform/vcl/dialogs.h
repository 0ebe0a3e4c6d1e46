#pragma once
// The library's ready-made dialogs: messages (as message boxes, which the scripted user
// answers) and the input box (a small modal form of its own).

#include <string>

#include "platform/ui/user_types.h"

namespace vsp::vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgButton : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = unsigned;

// A message with an OK button, captioned with the application's title.
void ShowMessage(const std::string& text);
// A message captioned by its type ("Warning", "Error", "Information", "Confirm") with its icon
// and buttons; the button pressed (mrOk, mrYes, ...).
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
// A modal form "caption" with the prompt, an edit holding `value`, and OK and Cancel: the edit's
// text after OK, else `value`.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& value);
// As InputBox; true after OK, with `value` changed.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

} // namespace vsp::vcl
