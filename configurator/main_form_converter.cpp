// Reading, writing and re-addressing a converter from the main window, with the password
// dialogue.

#include "configurator/add_edit_form.h"
#include "configurator/login_form.h"
#include "configurator/main_form.h"
#include "configurator/status_form.h"

using namespace vsp::vcl;

// Shows the login dialogue modally and returns kAccepted, or kAcceptedRemove when its clear box
// was ticked, or kCancelled otherwise. The typed text goes to password even when the dialogue was
// cancelled. The dialogue is deleted and frmLogin set back to null on both the normal and the
// throwing path, so each call builds a fresh one.
int TfrmVspMain::AskPassword(const std::string& caption, const std::string& prompt, int maxLength,
                             std::string& password) {
    frmLogin = Create<TfrmLogin>(Application);
    frmLogin->SetCaption(caption);
    frmLogin->lblPrompt->SetCaption(prompt);
    frmLogin->eSenha->SetMaxLength(maxLength);
    frmLogin->eSenha->SetPasswordChar('=');
    int result = kCancelled;
    try {
        frmLogin->ShowModal();
        if (frmLogin->Accepted)
            result = frmLogin->chkClear->Checked() ? kAcceptedRemove : kAccepted;
        password = frmLogin->eSenha->Text();
    } catch (...) {
        delete frmLogin;
        frmLogin = nullptr;
        // Rethrown after the cleanup, so the caller still sees the failure.
        throw;
    }
    delete frmLogin;
    frmLogin = nullptr;
    return result;
}

void TfrmVspMain::ConfigureConverter(const std::string& ip) {
    sbStatus->SetSimpleText("Solicitando configurações...");
    ShowStatus("Recebendo Configurações...");
    TConfigOmbrel record;
    // SelectItem comes before every call to the component, so that it works on the converter
    // selected in the list.
    SCT->SelectItem(SelectedIndex());
    bool read = SCT->GetConfig(ip, record);
    bool cancelled = false;
    // The first read uses no password. Each failed read asks for a password and reads again, until
    // a read succeeds or the dialogue is cancelled.
    while (!read && !cancelled) {
        std::string password;
        switch (AskPassword(kPasswordCaption, kPasswordPrompt, kPasswordLength, password)) {
        case kAccepted:
            record.Password = password;
            SCT->SelectItem(SelectedIndex());
            read = SCT->GetConfig(ip, record);
            break;
        // Reads with the typed password, then writes the same configuration back with an empty
        // password while logging in with the typed one, which removes the password. A failed write
        // counts as a failed read, and the person is asked again.
        case kAcceptedRemove:
            ShowStatus("Removendo Senha...");
            record.Password = password;
            SCT->SelectItem(SelectedIndex());
            read = SCT->GetConfig(ip, record);
            ShowStatus("Recebendo Configurações...");
            record.Password.clear();
            if (read)
                read = SCT->SetConfig(record, ip, password);
            break;
        default:
            cancelled = true;
            break;
        }
    }
    HideStatus();
    if (!read) {
        sbStatus->SetSimpleText("Falha ao receber configuração");
        return;
    }
    // The edit form is created on first use, then kept and reloaded with each record that is read.
    if (frmAddEdt == nullptr)
        frmAddEdt = Create<TfrmAddEdt>(Application);
    frmAddEdt->SetCaption("Editando Configuração...");
    frmAddEdt->LoadConfig(record);
    sbStatus->SetSimpleText("Configurando...");
    frmAddEdt->ShowModal();
}

bool TfrmVspMain::SaveConfig(const std::string& ip, const std::string& loginPassword,
                             const TConfigOmbrel& record) {
    ShowStatus("Salvando Configurações...");
    SCT->SelectItem(SelectedIndex());
    bool saved = SCT->SetConfig(record, ip, loginPassword);
    HideStatus();
    return saved;
}

void TfrmVspMain::ChangeIp(const std::string& mac, const std::string& ip,
                           const std::string& newIp) {
    ShowStatus("Alterando IP...");
    bool changed = false;
    bool cancelled = false;
    // Each pass first tries without a password. If a typed password still fails, the next pass
    // starts again with the empty one.
    while (!changed && !cancelled) {
        SCT->SelectItem(SelectedIndex());
        changed = SCT->ChangeIp(mac, ip, newIp, "");
        if (changed)
            break;
        std::string password;
        switch (AskPassword(kPasswordCaption, kPasswordPrompt, kPasswordLength, password)) {
        case kAccepted:
            changed = SCT->ChangeIp(mac, ip, newIp, password);
            // A one-second pause follows every attempt made with a typed password, whether it
            // worked or not.
            Wait(1000);
            break;
        // Clears the password as ConfigureConverter does, then changes the address with no
        // password. A failed read or write leaves changed false, and the person is asked again.
        case kAcceptedRemove: {
            TConfigOmbrel record;
            record.Password = password;
            bool read = SCT->GetConfig(ip, record);
            record.Password.clear();
            if (read && SCT->SetConfig(record, ip, password)) {
                changed = SCT->ChangeIp(mac, ip, newIp, "");
                Wait(1000);
            }
            break;
        }
        default:
            cancelled = true;
            break;
        }
    }
    HideStatus();
}
