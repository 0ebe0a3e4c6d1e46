// Ready-made dialogs.

#include "platform/vcl/dialogs.h"

#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace vsp::vcl {

namespace {

// Yes and No together give MB_YESNO, or MB_YESNOCANCEL when Cancel is asked too; else OK with
// Cancel gives MB_OKCANCEL; any other set, such as mbYes or mbCancel alone, gives MB_OK. The type
// then adds its icon, none for mtCustom.
UINT StyleOf(TMsgDlgType type, TMsgDlgButtons buttons) {
    UINT style = MB_OK;
    if ((buttons & (mbYes | mbNo)) == (mbYes | mbNo))
        style = (buttons & mbCancel) != 0 ? MB_YESNOCANCEL : MB_YESNO;
    else if ((buttons & (mbOK | mbCancel)) == (mbOK | mbCancel))
        style = MB_OKCANCEL;
    switch (type) {
    case TMsgDlgType::mtWarning:
        return style | MB_ICONWARNING;
    case TMsgDlgType::mtError:
        return style | MB_ICONERROR;
    case TMsgDlgType::mtInformation:
        return style | MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation:
        return style | MB_ICONQUESTION;
    case TMsgDlgType::mtCustom:
        break;
    }
    return style;
}

const char* CaptionOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return "Warning";
    case TMsgDlgType::mtError:
        return "Error";
    case TMsgDlgType::mtInformation:
        return "Information";
    case TMsgDlgType::mtConfirmation:
        return "Confirm";
    case TMsgDlgType::mtCustom:
        break;
    }
    // mtCustom takes the application's title, or an empty caption without an application; the
    // pointer is into Title and is used at once by MessageDlg.
    return Application != nullptr ? Application->Title.c_str() : "";
}

class TInputForm : public TForm {
public:
    TInputForm(TComponent* owner, const std::string& caption, const std::string& prompt,
               const std::string& value)
        : TForm(owner, "TInputForm") {
        BorderStyle = TBorderStyle::bsDialog;
        Position = TPosition::poScreenCenter;
        SetCaption(caption);
        // Called after BorderStyle is set, as SetClientSize adds the insets of the current border
        // style.
        SetClientSize(260, 96);
        auto* label = new TLabel(this);
        label->SetName("Prompt");
        label->SetCaption(prompt);
        label->SetBounds(8, 8, 244, 16);
        label->SetParent(this);
        m_edit = new TEdit(this);
        m_edit->SetName("Edit");
        m_edit->SetBounds(8, 28, 244, 21);
        m_edit->SetText(value);
        m_edit->SetParent(this);
        auto* ok = new TButton(this);
        ok->SetName("OKButton");
        ok->SetCaption("OK");
        // OK answers Return and Cancel answers Escape through TForm::DialogKey; each button's
        // ModalResult ends ShowModal with that result.
        ok->SetDefault(true);
        ok->ModalResult = mrOk;
        ok->SetBounds(96, 62, 75, 25);
        ok->SetParent(this);
        auto* cancel = new TButton(this);
        cancel->SetName("CancelButton");
        cancel->SetCaption("Cancel");
        cancel->Cancel = true;
        cancel->ModalResult = mrCancel;
        cancel->SetBounds(177, 62, 75, 25);
        cancel->SetParent(this);
        // The edit takes the focus when the form is shown.
        ActiveControl = m_edit;
    }
    std::string Value() { return m_edit->Text(); }

private:
    TEdit* m_edit;
};

} // namespace

void ShowMessage(const std::string& text) {
    MessageBoxA(GetActiveWindow(), text.c_str(),
                Application != nullptr ? Application->Title.c_str() : "", MB_OK);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return MessageBoxA(GetActiveWindow(), text.c_str(), CaptionOf(type), StyleOf(type, buttons));
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    // The form has Application as owner but is deleted here on both paths, so it does not live
    // until the application ends; value changes only after OK.
    auto* form = Create<TInputForm>(Application, caption, prompt, value);
    bool accepted = false;
    try {
        accepted = form->ShowModal() == mrOk;
        if (accepted)
            value = form->Value();
    } catch (...) {
        delete form;
        throw;
    }
    delete form;
    return accepted;
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& value) {
    // A copy, so the value passed in comes back unchanged after Cancel.
    std::string result = value;
    InputQuery(caption, prompt, result);
    return result;
}

} // namespace vsp::vcl
