#pragma once
// Menus: a form's main menu and its items. The model keeps no menu window; a chosen item
// reaches the form as the WM_COMMAND the menu would send (TForm::ChooseMenuItem), and a dump of
// the form lists the menu.

#include "platform/ui/window_description.h"
#include "platform/vcl/classes.h"

#include <string>
#include <vector>

namespace vsp::vcl {

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);

    std::string Caption;
    bool Enabled = true;
    bool Visible = true;
    TNotifyEvent OnClick;

    // The command the item sends; unique in the process.
    WORD Command() const { return m_command; }
    void Add(TMenuItem* item) { m_items.push_back(item); }
    const std::vector<TMenuItem*>& Items() const { return m_items; }
    void Click();

private:
    WORD m_command;
    std::vector<TMenuItem*> m_items;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner) : TComponent(owner) {}

    void Add(TMenuItem* item) { m_items.push_back(item); }
    const std::vector<TMenuItem*>& Items() const { return m_items; }
    // The item with the command, or with the name or caption (any depth), or null.
    TMenuItem* FindCommand(WORD command) const;
    TMenuItem* FindItem(const std::string& nameOrCaption) const;
    // One dump line per top item: menu "Caption": name "Caption", ...
    void Describe(ui::WindowDescription& description) const;

private:
    std::vector<TMenuItem*> m_items;
};

} // namespace vsp::vcl
