// Controls by their captions, and spots by their texts.

#include "tools/vspbox/caption_match.h"

#include "platform/ui/window.h"

#include <algorithm>
#include <cctype>

namespace vspbox {

namespace {

// How deep a caption is looked for under a window.
constexpr int kMaximumDepth = 8;
// The digits of a spot's number.
constexpr size_t kMaximumSpotDigits = 6;

// Finds controls and spots by what they read: BareCaption reduces a caption to the form compared,
// and both FindByCaption's window walk and FindSpot's text search compare through it. The walk
// goes depth first over the children of `parent`, going down at most eight levels, and returns the
// first visible match. Hidden windows are still searched below, so a visible control inside a
// hidden parent can match.
HWND FindByCaptionFrom(HWND parent, const std::string& bare, int depth) {
    if (depth > kMaximumDepth)
        return nullptr;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && BareCaption(WindowCaption(child)) == bare)
            return child;
        if (HWND found = FindByCaptionFrom(child, bare, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

// Example: "&Next >" loses its mark and case to "next >", and its suffix to "next"; a trailing
// "..." is checked before " >", and at most one of them goes.
std::string BareCaption(const std::string& caption) {
    std::string bare;
    for (char c : caption)
        if (c != '&')
            bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string whole = bare;
    auto trim = [](std::string& text) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        while (!text.empty() && text.front() == ' ')
            text.erase(0, 1);
    };
    trim(bare);
    if (bare.size() >= 3 && bare.compare(bare.size() - 3, 3, "...") == 0)
        bare.erase(bare.size() - 3);
    else if (bare.size() >= 2 && bare.compare(bare.size() - 2, 2, " >") == 0)
        bare.erase(bare.size() - 2);
    if (bare.rfind("< ", 0) == 0)
        bare.erase(0, 2);
    trim(bare);
    // A caption made only of decorations, such as "...", strips to empty, so the lowercased,
    // mark-free text before trimming is returned instead.
    return bare.empty() ? whole : bare;
}

std::string WindowCaption(HWND window) {
    // Text beyond 255 characters is cut off; case is kept here, unlike BareCaption.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    std::string caption;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != '&')
            caption += *c;
    return caption;
}

HWND FindByCaption(HWND parent, const std::string& caption) {
    return FindByCaptionFrom(parent, BareCaption(caption), 0);
}

std::vector<vsp::ui::WindowSpot> SpotsOf(HWND control) {
    vsp::ui::WindowDescription description;
    vsp::ui::DescribeWindow(control, description);
    return description.spots;
}

std::optional<size_t> FindSpot(const std::vector<vsp::ui::WindowSpot>& spots,
                               const std::string& which, bool byNumber) {
    // Six digits at most keep stoul from overflowing; a numeral out of range gives no spot rather
    // than falling back to a text search.
    if (byNumber && !which.empty() && which.size() <= kMaximumSpotDigits &&
        std::all_of(which.begin(), which.end(), [](unsigned char c) { return std::isdigit(c); })) {
        size_t number = std::stoul(which);
        return number < spots.size() ? std::optional<size_t>(number) : std::nullopt;
    }
    // The first spot whose bare text matches wins.
    for (size_t i = 0; i < spots.size(); ++i)
        if (BareCaption(spots[i].text) == BareCaption(which))
            return i;
    return std::nullopt;
}

} // namespace vspbox
