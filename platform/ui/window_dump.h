#pragma once
// A readable dump of a window tree: one line per window, indented by depth, with its class,
// id, name (when a class library gave it one), text, rectangle and state, and what a standard
// control holds (check state, list items with the selection marked, list-view rows with their
// images when the list has an image list, tabs, positions, a static's icon). A password edit's
// text shows as asterisks. A window of any other class shows what its describer tells
// (platform/ui/window_description.h).
//
//   #32770 "Select character" [100,100,462,330] visible
//     Button #1 "OK" [20,200,95,223] visible default
//     Edit #1066 "3" [..] visible focus
//     ListBox #1002 [..] visible items: "a", *"b", "c"
//     Button #1003 btnApply "Apply" [..] visible

#include "platform/ui/user_types.h"

#include <string>

namespace vsp::ui {

std::string DumpWindowTree(HWND window);

// A window's whole text as a person sees it on the screen: the characters of a password edit
// (an Edit with ES_PASSWORD) are shown as asterisks, so that dumps and the scripted user's
// transcript never carry a password in the clear.
std::string DisplayedText(HWND window);

// The text in double quotes, with its line breaks and quotes escaped (\r, \n, \"), as the
// dumps show texts.
std::string QuotedText(const std::string& text);

// The name a class library gives a window (its control's name), shown in the dump after the
// id; an empty name shows nothing. Names are not unique and mean nothing to the platform.
void SetWindowName(HWND window, const std::string& name);
std::string WindowName(HWND window);

} // namespace vsp::ui
