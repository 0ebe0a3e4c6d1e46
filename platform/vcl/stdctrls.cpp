// The standard controls.

#include "platform/vcl/stdctrls.h"

#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"

namespace vsp::vcl {

// Buttons.

TButton::TButton(TComponent* owner) : TControl(owner) {
    TabStop = true;
    // These are the default sizes; the later constructors set theirs the same way.
    SetBounds(0, 0, 75, 25);
}

// Without a window the flag is only stored, and CreateParams applies it when the window is made;
// with one, the style is changed and the button redrawn.
void TButton::SetDefault(bool value) {
    m_default = value;
    if (HandleAllocated())
        SendMessageA(m_handle, BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

TControl::WindowParams TButton::CreateParams() {
    return {"Button",
            static_cast<DWORD>((m_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP), 0};
}

void TButton::CommandNotify(WORD code) {
    if (code == BN_CLICKED)
        Click();
}

// The form's modal result is set before TControl::Click runs the handler, so a handler that calls
// SetModalResult itself has the last word.
void TButton::Click() {
    if (ModalResult != mrNone)
        if (TForm* form = ParentForm())
            form->SetModalResult(ModalResult);
    TControl::Click();
}

// Labels.

TLabel::TLabel(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 65, 13);
}

TControl::WindowParams TLabel::CreateParams() {
    // SS_NOPREFIX shows an ampersand as itself instead of underlining the next letter.
    return {"Static", static_cast<DWORD>(SS_NOPREFIX | (WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)),
            0};
}

// Edits.

TEdit::TEdit(TComponent* owner) : TControl(owner) {
    TabStop = true;
    SetColor(clWindow);
    SetBounds(0, 0, 121, 21);
}

TControl::WindowParams TEdit::CreateParams() {
    // ReadOnly and the password style are read only here, when the window is made.
    DWORD style = ES_AUTOHSCROLL | WS_TABSTOP | (ReadOnly ? ES_READONLY : 0) |
                  (m_passwordChar != 0 ? ES_PASSWORD : 0);
    return {"Edit", style, WS_EX_CLIENTEDGE};
}

// Applies the length limit and password character stored before the window existed. A MaxLength of
// 0 sends no limit.
void TEdit::WindowCreated() {
    if (m_maxLength > 0)
        SendMessageA(m_handle, EM_LIMITTEXT, static_cast<WPARAM>(m_maxLength), 0);
    if (m_passwordChar != 0)
        SendMessageA(m_handle, EM_SETPASSWORDCHAR, static_cast<unsigned char>(m_passwordChar), 0);
}

void TEdit::SetMaxLength(int length) {
    m_maxLength = length;
    if (HandleAllocated())
        SendMessageA(m_handle, EM_LIMITTEXT, static_cast<WPARAM>(length), 0);
}

void TEdit::SetPasswordChar(char character) {
    m_passwordChar = character;
    // The cast through unsigned char keeps characters above 127 from being sign-extended.
    if (HandleAllocated())
        SendMessageA(m_handle, EM_SETPASSWORDCHAR, static_cast<unsigned char>(character), 0);
}

void TEdit::SelectAll() {
    if (HandleAllocated())
        SendMessageA(m_handle, EM_SETSEL, 0, -1);
}

void TEdit::CommandNotify(WORD code) {
    if (code == EN_CHANGE && OnChange)
        OnChange(this);
}

// Check boxes and radio buttons.

bool TButtonControl::Checked() {
    // While a window exists, its state is the truth, and the stored value is refreshed from it.
    if (HandleAllocated())
        m_checked = SendMessageA(m_handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return m_checked;
}

// Changes the state without firing OnClick.
void TButtonControl::StoreCheck(bool checked) {
    m_checked = checked;
    if (HandleAllocated())
        SendMessageA(m_handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TButtonControl::SetChecked(bool checked) {
    // Setting the state it already has fires nothing.
    if (Checked() == checked)
        return;
    StoreCheck(checked);
    Click();
}

void TButtonControl::WindowCreated() {
    if (m_checked)
        SendMessageA(m_handle, BM_SETCHECK, BST_CHECKED, 0);
}

void TButtonControl::CommandNotify(WORD code) {
    if (code != BN_CLICKED)
        return;
    // The platform has already toggled the box, so the stored state is refreshed before the
    // handler reads it.
    Checked(); // the click changed the state
    Click();
}

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 97, 17);
}

TControl::WindowParams TCheckBox::CreateParams() {
    return {"Button", static_cast<DWORD>(BS_AUTOCHECKBOX | WS_TABSTOP), 0};
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 113, 17);
}

TControl::WindowParams TRadioButton::CreateParams() {
    return {"Button", static_cast<DWORD>(BS_AUTORADIOBUTTON | WS_TABSTOP), 0};
}

// Unchecking fires no click. Checking clears the other radio buttons of the same parent through
// StoreCheck, so they fire no OnClick, and only this one fires.
void TRadioButton::SetChecked(bool checked) {
    if (Checked() == checked)
        return;
    StoreCheck(checked);
    if (!checked)
        return;
    if (Parent() != nullptr)
        for (TControl* sibling : Parent()->Controls())
            if (auto* radio = dynamic_cast<TRadioButton*>(sibling);
                radio != nullptr && radio != this)
                radio->StoreCheck(false);
    Click();
}

void TRadioButton::CommandNotify(WORD code) {
    if (code != BN_CLICKED)
        return;
    // The platform's automatic radio button has cleared the others of its group.
    if (Parent() != nullptr)
        for (TControl* sibling : Parent()->Controls())
            if (auto* radio = dynamic_cast<TRadioButton*>(sibling))
                radio->Checked();
    Click();
}

// Group boxes.

TGroupBox::TGroupBox(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 185, 105);
}

TControl::WindowParams TGroupBox::CreateParams() {
    return {"Button", static_cast<DWORD>(BS_GROUPBOX), 0};
}

// Drop-down lists.

TComboBox::TComboBox(TComponent* owner) : TControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 145, 21);
}

TControl::WindowParams TComboBox::CreateParams() {
    return {"ComboBox", static_cast<DWORD>(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP), 0};
}

// Adds the stored items in order, then the selection; -1 leaves nothing selected.
void TComboBox::WindowCreated() {
    for (const std::string& item : m_items)
        SendMessageA(m_handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageA(m_handle, CB_SETCURSEL, static_cast<WPARAM>(m_itemIndex), 0);
}

// New items drop the selection. With a window, the list is emptied and refilled through
// WindowCreated.
void TComboBox::SetItems(const std::vector<std::string>& items) {
    m_items = items;
    m_itemIndex = -1;
    if (!HandleAllocated())
        return;
    SendMessageA(m_handle, CB_RESETCONTENT, 0, 0);
    WindowCreated();
}

int TComboBox::ItemIndex() {
    if (HandleAllocated())
        m_itemIndex = static_cast<int>(SendMessageA(m_handle, CB_GETCURSEL, 0, 0));
    return m_itemIndex;
}

void TComboBox::SetItemIndex(int index) {
    // An index out of range becomes -1: with three items, SetItemIndex(3) leaves nothing chosen.
    m_itemIndex = index >= 0 && index < static_cast<int>(m_items.size()) ? index : -1;
    if (HandleAllocated())
        SendMessageA(m_handle, CB_SETCURSEL, static_cast<WPARAM>(m_itemIndex), 0);
}

std::string TComboBox::SelectedText() {
    // The range is checked again because the window may report no selection as a negative index.
    int index = ItemIndex();
    return index >= 0 && index < static_cast<int>(m_items.size())
               ? m_items[static_cast<size_t>(index)]
               : std::string();
}

void TComboBox::CommandNotify(WORD code) {
    if (code == CBN_SELCHANGE && OnChange)
        OnChange(this);
}

// Any key counts while the list is dropped down; `key` is not looked at.
bool TComboBox::WantsKey(WORD key) {
    // An open drop-down list takes Return and Escape itself.
    return HandleAllocated() && SendMessageA(m_handle, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

} // namespace vsp::vcl
