// Menus: items, their commands and the dump of a menu.

#include "platform/vcl/menus.h"

#include "platform/ui/window_dump.h"

#include <atomic>
#include <strings.h>

namespace vsp::vcl {

namespace {

// Commands above the control ids a form hands out.
std::atomic<WORD> g_nextCommand{0xA000};

// Searches depth first: each item is tested before its sub-items, and its sub-items before the
// next sibling, so when several items match, the first one met in that order is returned; null
// when none matches.
template <class Visit> TMenuItem* Search(const std::vector<TMenuItem*>& items, Visit matches) {
    for (TMenuItem* item : items) {
        if (matches(item))
            return item;
        if (TMenuItem* found = Search(item->Items(), matches))
            return found;
    }
    return nullptr;
}

} // namespace

// Commands come from one atomic counter shared by all threads, so the first item made gets 0xA000,
// the next 0xA001, and so on.
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_command(g_nextCommand++) {}

// A disabled item or one with no handler does nothing when clicked.
void TMenuItem::Click() {
    if (Enabled && OnClick)
        OnClick(this);
}

TMenuItem* TMainMenu::FindCommand(WORD command) const {
    return Search(m_items, [command](TMenuItem* item) { return item->Command() == command; });
}

// The name is compared without regard to case, the caption exactly: "fileopen" finds an item named
// "FileOpen", but a caption must match letter for letter.
TMenuItem* TMainMenu::FindItem(const std::string& nameOrCaption) const {
    return Search(m_items, [&](TMenuItem* item) {
        return strcasecmp(item->Name().c_str(), nameOrCaption.c_str()) == 0 ||
               item->Caption == nameOrCaption;
    });
}

// Only top items and their direct items are listed. Deeper items are left out, hidden items are
// skipped, and a disabled item gets " disabled" after its caption.
void TMainMenu::Describe(ui::WindowDescription& description) const {
    for (const TMenuItem* top : m_items) {
        if (!top->Visible)
            continue;
        std::string line = "menu " + ui::QuotedText(top->Caption) + ":";
        // The first item follows the colon after one space; every later one follows ", ".
        const char* separator = " ";
        for (const TMenuItem* item : top->Items()) {
            if (!item->Visible)
                continue;
            line += separator + item->Name() + " " + ui::QuotedText(item->Caption) +
                    (item->Enabled ? "" : " disabled");
            separator = ", ";
        }
        description.items.push_back(std::move(line));
    }
}

} // namespace vsp::vcl
