#pragma once
// The standard controls: buttons, labels, edits, check boxes, radio buttons, group boxes and
// drop-down lists, over the platform's standard window classes.

#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"

#include <string>
#include <vector>

namespace vsp::vcl {

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);

    // Return (Default) or Escape (Cancel) anywhere on the form presses the button.
    bool Default() const { return m_default; }
    void SetDefault(bool value);
    bool Cancel = false;
    // Pressing the button closes its modal form with this result (mrNone: it does not).
    TModalResult ModalResult = mrNone;

    void Click() override;

protected:
    WindowParams CreateParams() override;
    void CommandNotify(WORD code) override;

private:
    bool m_default = false;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    bool WordWrap = false;

protected:
    WindowParams CreateParams() override;
};

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);
    // The character shown for each typed one (0: the text shows).
    char PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(char character);
    bool ReadOnly = false;
    TNotifyEvent OnChange;
    void SelectAll();

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;
    void CommandNotify(WORD code) override;

private:
    int m_maxLength = 0;
    char m_passwordChar = 0;
};

// Check boxes and radio buttons: setting Checked to a new state fires OnClick, as a click does.
class TButtonControl : public TControl {
public:
    explicit TButtonControl(TComponent* owner) : TControl(owner) {}
    bool Checked();
    virtual void SetChecked(bool checked);

protected:
    void WindowCreated() override;
    void CommandNotify(WORD code) override;
    void StoreCheck(bool checked);

private:
    bool m_checked = false;
};

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TComponent* owner);

protected:
    WindowParams CreateParams() override;
};

// Checking one radio button clears the others of the same parent.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* owner);
    void SetChecked(bool checked) override;

protected:
    WindowParams CreateParams() override;
    void CommandNotify(WORD code) override;
};

class TGroupBox : public TControl {
public:
    explicit TGroupBox(TComponent* owner);

protected:
    WindowParams CreateParams() override;
};

// A drop-down list to choose one of its items (the library's csDropDownList style).
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);

    void SetItems(const std::vector<std::string>& items);
    const std::vector<std::string>& Items() const { return m_items; }
    int ItemIndex();
    void SetItemIndex(int index);
    // The chosen item's text (empty when none is chosen).
    std::string SelectedText();
    TNotifyEvent OnChange;

protected:
    WindowParams CreateParams() override;
    void WindowCreated() override;
    void CommandNotify(WORD code) override;
    bool WantsKey(WORD key) override;

private:
    std::vector<std::string> m_items;
    int m_itemIndex = -1;
};

} // namespace vsp::vcl
