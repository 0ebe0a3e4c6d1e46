#pragma once
// What a person at the panel sees, as the session prints it: the window tree of the window in
// front (the form of `vspbox ui`) and the message boxes, help and questions nobody answered
// that came up meanwhile.

#include "platform/ui/scripted_user.h"
#include "platform/ui/user_types.h"

#include <ostream>
#include <string>

namespace vspbox {

// The device-server exchange's dialog: its questions are pages of it.
inline constexpr int kExchangeDialogTemplate = 1023;

// The exchange's dialog when the window is one of its pages (its buttons belong to it).
HWND ExchangeDialogOf(HWND window);
// The tree of what the person sees of a window: the exchange's whole dialog for one of its
// pages.
std::string FrontTree(HWND window);
// True when the text shows in a visible top-level window of this thread.
bool TextShows(const std::string& text);

// Prints what the user's transcript gained since the last call.
class ShownTextPrinter {
public:
    void PrintNew(const vsp::ui::ScriptedUser& user, std::ostream& out);

private:
    size_t m_printed = 0;
};

} // namespace vspbox
