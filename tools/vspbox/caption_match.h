#pragma once
// Controls as a person names them: by a caption in any case, without its mnemonic marks and
// the decorations around it ("Next >", "< Back", "Select from the list..."), and the places
// inside a control (a grid's rows, a link text's links) by what they read.

#include "platform/ui/user_types.h"
#include "platform/ui/window_description.h"

#include <optional>
#include <string>
#include <vector>

namespace vspbox {

// The caption as it is compared; a caption of decorations alone ("...") stays as it is.
std::string BareCaption(const std::string& caption);
// A window's text without the mnemonic marks.
std::string WindowCaption(HWND window);
// The visible control under `parent` whose caption matches, or null.
HWND FindByCaption(HWND parent, const std::string& caption);
// The places of a control a person clicks by what they read there, in the order they show.
std::vector<vsp::ui::WindowSpot> SpotsOf(HWND control);
// The spot `which` names: its number (from 0) when `byNumber`, else its text.
std::optional<size_t> FindSpot(const std::vector<vsp::ui::WindowSpot>& spots,
                               const std::string& which, bool byNumber);

} // namespace vspbox
