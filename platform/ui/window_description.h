#pragma once
// What a window of a class the model does not know holds, as a person would read it off the
// screen: the window dumps (platform/ui/window_dump.h) show the standard controls by their
// messages, and ask any other window through the describer it registered.

#include "platform/ui/user_types.h"

#include <functional>
#include <string>
#include <vector>

namespace vsp::ui {

// A place of the window a person clicks by what they read there: a row of a grid, a link.
struct WindowSpot {
    std::string text;
    RECT rect{}; // client coordinates; may lie outside the client area (scrolled away)
};

struct WindowDescription {
    std::vector<std::string> words; // after the window's state, e.g. "rows: 3"
    std::vector<std::string> items; // one line per item it shows, below the window
    std::vector<WindowSpot> spots;  // in the order the items show them
};

using WindowDescriber = std::function<void(WindowDescription& description)>;

// Registers the window's describer (an empty one removes it); it goes with the window. The
// describer runs on the window's own thread.
void SetWindowDescriber(HWND window, WindowDescriber describer);
// Fills `description` through the window's describer; false when it has none.
bool DescribeWindow(HWND window, WindowDescription& description);

} // namespace vsp::ui
