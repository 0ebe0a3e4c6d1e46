// Tooltips: a list of tools with their texts and a title with an icon. Nothing pops up in the
// model; a dump of the tooltip window lists what it would show.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/window_description.h"
#include "platform/ui/window_dump.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vsp::ui {

namespace {

// Texts a tool or title may hold; longer ones are cut.
constexpr size_t kMaxToolText = 1024;
// Once this many tools are held, every TTM_ADDTOOLA fails, including one that would replace an
// existing tool.
constexpr size_t kMaxTools = 1024;
// The pointer value -1 marks a text that the tool's owner supplies on request. It is compared
// against but never read through.
LPSTR const kTextCallback = reinterpret_cast<LPSTR>(static_cast<INT_PTR>(-1));

// A tool is identified by its window and id. The flags and rectangle are stored as given.
struct Tool {
    UINT flags = 0;
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::string text;
};

struct TooltipState : ControlState {
    HFONT font = nullptr;
    std::vector<Tool> tools;
    std::string title;
    UINT icon = TTI_NONE;
};

// Records at least the size of the first TOOLINFOA version are accepted. Fields added in later
// versions are not read.
bool ValidRecord(const TOOLINFOA* info) {
    return info != nullptr && info->cbSize >= TTTOOLINFOA_V1_SIZE;
}

// Null gives an empty text, and the callback marker gives "(callback)". Other texts are read up to
// the first terminator, and strnlen stops after kMaxToolText characters even without one.
std::string CutText(LPCSTR text) {
    if (text == nullptr)
        return std::string();
    if (text == kTextCallback)
        return "(callback)";
    return std::string(text, strnlen(text, kMaxToolText));
}

// Matching uses the window and id only; flags do not take part. info must not be null.
std::vector<Tool>::iterator FindTool(TooltipState& state, const TOOLINFOA* info) {
    return std::find_if(state.tools.begin(), state.tools.end(), [&](const Tool& tool) {
        return tool.window == info->hwnd && tool.id == info->uId;
    });
}

// Copies a tool's text into the caller's buffer, which the platform takes to hold 80
// characters.
void CopyText(const Tool& tool, TOOLINFOA* info) {
    if (info->lpszText == nullptr || info->lpszText == kTextCallback)
        return;
    // At most 79 characters are copied, plus the terminator, to fit the 80-character buffer.
    size_t length = std::min<size_t>(tool.text.size(), 79);
    std::memcpy(info->lpszText, tool.text.data(), length);
    info->lpszText[length] = '\0';
}

std::string ToolOwner(const Tool& tool) {
    // With TTF_IDISHWND, the id holds the tool's own window handle, which names the tool instead
    // of the owner window.
    HWND window = (tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.id) : tool.window;
    std::string name = WindowName(window);
    if (!name.empty())
        return name;
    // An unnamed window is described by its class name and control ID, for example "Button #1001".
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    return std::string(className) + " #" + std::to_string(GetDlgCtrlID(window));
}

// The title and icon number go among the description's words, and each tool becomes one item
// naming its owner and quoted text.
void Describe(const TooltipState& state, WindowDescription& description) {
    if (!state.title.empty())
        description.words.push_back("title " + QuotedText(state.title) + " icon " +
                                    std::to_string(state.icon));
    for (const Tool& tool : state.tools)
        description.items.push_back("tool " + ToolOwner(tool) + " " + QuotedText(tool.text));
}

} // namespace

LRESULT TooltipProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TooltipState* state = StateFor<TooltipState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // The describer is installed when the window is created and keeps a pointer to this window's
    // state.
    if (message == WM_NCCREATE)
        SetWindowDescriber(
            window, [state](WindowDescription& description) { Describe(*state, description); });
    switch (message) {
    case TTM_ADDTOOLA: {
        auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        if (!ValidRecord(info) || state->tools.size() >= kMaxTools)
            return FALSE;
        // A tool already held with the same window and id is overwritten in place, so adding it
        // again keeps its position.
        Tool tool{info->uFlags, info->hwnd, info->uId, info->rect, CutText(info->lpszText)};
        auto existing = FindTool(*state, info);
        if (existing != state->tools.end())
            *existing = std::move(tool);
        else
            state->tools.push_back(std::move(tool));
        return TRUE;
    }
    case TTM_DELTOOLA: {
        auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        if (ValidRecord(info)) {
            auto found = FindTool(*state, info);
            if (found != state->tools.end())
                state->tools.erase(found);
        }
        // TTM_DELTOOLA returns 0 whether or not a tool was removed.
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(state->tools.size());
    case TTM_ENUMTOOLSA: {
        auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
        // wParam is an index into the tools in the order they were added.
        if (!ValidRecord(info) || wParam >= state->tools.size())
            return FALSE;
        const Tool& tool = state->tools[wParam];
        info->uFlags = tool.flags;
        info->hwnd = tool.window;
        info->uId = tool.id;
        info->rect = tool.rect;
        CopyText(tool, info);
        return TRUE;
    }
    case TTM_GETTEXTA: {
        auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
        if (!ValidRecord(info))
            return 0;
        auto found = FindTool(*state, info);
        if (found != state->tools.end())
            CopyText(*found, info);
        else if (info->lpszText != nullptr && info->lpszText != kTextCallback)
            info->lpszText[0] = '\0';
        return 0;
    }
    case TTM_SETTITLEA:
        // Values above TTI_ERROR, such as icon handles, are stored as TTI_NONE. A null title
        // clears the title.
        state->icon = wParam <= TTI_ERROR ? static_cast<UINT>(wParam) : TTI_NONE;
        state->title = CutText(reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    default:
        // Painting only validates the window, so nothing is ever drawn.
        return CommonControlMessage(window, message, wParam, lParam, state->font, [&] {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
        });
    }
}

} // namespace vsp::ui
