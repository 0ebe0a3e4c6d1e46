// The password dialogue.

#include "configurator/login_form.h"

#include "configurator/form_layout.h"
#include "platform/ui/messages.h"

using namespace vsp::vcl;

TfrmLogin* frmLogin = nullptr;

TfrmLogin::TfrmLogin(TComponent* owner) : TForm(owner, "TfrmLogin") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    KeyPreview = true;
    SetCaption("Senha requerida");
    SetClientSize(300, 140);
    lblPrompt = Place<TLabel>(this, this, "lblPrompt", 12, 10, 276, 32);
    lblPrompt->WordWrap = true;
    lblPrompt->SetCaption("O conversor está protegido!\rPor favor informe a senha para continuar:");
    eSenha = Place<TEdit>(this, this, "eSenha", 12, 48, 276, 21);
    // Each typed character shows as '='.
    eSenha->SetPasswordChar('=');
    // Checked unless the person unchecks it: confirming removes the converter's password.
    chkClear = Place<TCheckBox>(this, this, "chkClear", 12, 76, 276, 17);
    chkClear->SetCaption("Remover senha do conversor");
    chkClear->SetChecked(true);
    btnOk = Place<TButton>(this, this, "btnOk", 132, 104, 75, 25);
    btnOk->SetCaption("Ok");
    btnCancelar = Place<TButton>(this, this, "btnCancelar", 213, 104, 75, 25);
    btnCancelar->SetCaption("Cancelar");
    // Only Cancelar has a modal result; Ok closes through btnOkClick with Accepted set, so callers
    // read Accepted rather than the modal result.
    btnCancelar->ModalResult = mrCancel;
    ActiveControl = eSenha;
    // KeyPreview lets the form see Escape before the focused control does.
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    eSenha->OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        eSenhaKeyDown(sender, key, shift);
    };
    chkClear->OnClick = [this](TObject* sender) { chkClearClick(sender); };
    btnOk->OnClick = [this](TObject* sender) { btnOkClick(sender); };
}

void TfrmLogin::FormKeyDown(TObject*, WORD& key, TShiftState) {
    // Escape closes without setting Accepted, the same as Cancelar; zeroing the key keeps any
    // control from handling it too.
    if (key == VK_ESCAPE) {
        key = 0;
        Close();
    }
}

void TfrmLogin::eSenhaKeyDown(TObject*, WORD& key, TShiftState) {
    // Enter in the password box acts as Ok, so the password can be confirmed from the keyboard.
    if (key == VK_RETURN) {
        key = 0;
        btnOk->Click();
    }
}

// Toggling the box hands focus back to the password edit when it can take it.
void TfrmLogin::chkClearClick(TObject*) {
    if (eSenha->CanFocus())
        eSenha->SetFocus();
}

void TfrmLogin::btnOkClick(TObject*) {
    Accepted = true;
    Close();
}
