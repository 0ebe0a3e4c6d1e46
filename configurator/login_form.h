#pragma once
// TfrmLogin: the password dialogue. Its prompt, the masked password edit, the check box that
// removes the converter's password, Ok and Cancelar. TfrmVspMain::AskPassword shows it.

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmLogin : public vsp::vcl::TForm {
public:
    explicit TfrmLogin(vsp::vcl::TComponent* owner);

    vsp::vcl::TLabel* lblPrompt;
    vsp::vcl::TEdit* eSenha;
    vsp::vcl::TCheckBox* chkClear;
    vsp::vcl::TButton* btnOk;
    vsp::vcl::TButton* btnCancelar;
    // Set by Ok.
    bool Accepted = false;

private:
    void FormKeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void eSenhaKeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void chkClearClick(vsp::vcl::TObject* sender);
    void btnOkClick(vsp::vcl::TObject* sender);
};

extern TfrmLogin* frmLogin;
