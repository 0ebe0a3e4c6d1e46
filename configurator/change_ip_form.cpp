// The change-IP window.

#include "configurator/change_ip_form.h"

#include "configurator/form_layout.h"
#include "configurator/helpers.h"
#include "configurator/main_form.h"
#include "platform/ui/messages.h"
#include "platform/win32/sync.h"

using namespace vsp::vcl;

// Points at the open change-IP window; OnClose sets it back to null when the window frees itself.
TfrmChangeIp* frmChangeIp = nullptr;

TfrmChangeIp::TfrmChangeIp(TComponent* owner) : TForm(owner, "TfrmChangeIp") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    KeyPreview = true;
    SetCaption("Alterando IP...");
    SetClientSize(320, 120);
    lblNovoIp = Place<TLabel>(this, this, "lblNovoIp", 12, 16, 110, 16);
    lblNovoIp->SetCaption("Novo endereço IP:");
    eIp = Place<TEdit>(this, this, "eIp", 128, 12, 180, 21);
    eIp->SetMaxLength(15);
    // A 70-pixel panel aligned to the bottom, whose caption also carries the window's error text.
    pnlBottom = Place<TPanel>(this, this, "pnlBottom", 0, 0, 0, 70);
    pnlBottom->SetAlign(TAlign::alBottom);
    btnAvancado = Place<TButton>(this, pnlBottom, "btnAvancado", 12, 36, 75, 25);
    btnAvancado->SetCaption("Avançado");
    btnCancelar = Place<TButton>(this, pnlBottom, "btnCancelar", 152, 36, 75, 25);
    btnCancelar->SetCaption("Cancelar");
    btnOk = Place<TButton>(this, pnlBottom, "btnOk", 233, 36, 75, 25);
    btnOk->SetCaption("Ok");
    ActiveControl = eIp;
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        KeyDown(sender, key, shift);
    };
    eIp->OnEnter = [this](TObject*) { eIp->SetColor(clYellow); };
    eIp->OnExit = [this](TObject*) { eIp->SetColor(clWhite); };
    btnCancelar->OnClick = [this](TObject*) { Close(); };
    btnOk->OnClick = [this](TObject* sender) { btnOkClick(sender); };
    OnClose = [](TObject*, TCloseAction& action) {
        action = TCloseAction::caFree;
        frmChangeIp = nullptr;
    };
}

// Enter goes through Ok's click and Escape through Cancelar's, which closes the window.
void TfrmChangeIp::KeyDown(TObject*, WORD& key, TShiftState) {
    if (key == VK_RETURN) {
        key = 0;
        btnOk->Click();
    } else if (key == VK_ESCAPE) {
        key = 0;
        btnCancelar->Click();
    }
}

void TfrmChangeIp::btnOkClick(TObject*) {
    // Ok stays disabled during the attempt, and the caption is cleared so an earlier "Ip Inválido"
    // does not linger.
    btnOk->SetEnabled(false);
    pnlBottom->SetCaption("");
    // An invalid address shows the message, enables Ok again and leaves the window open.
    if (!IsValidNewIp(eIp->Text())) {
        pnlBottom->SetCaption("Ip Inválido");
        btnOk->SetEnabled(true);
        return;
    }
    // Sends the change for the selected converter's MAC and current IP, with the typed address as
    // the new one.
    frmVspMain->ChangeIp(frmVspMain->SelectedMac(), frmVspMain->SelectedIp(), eIp->Text());
    // After a one-second pause and the pending window messages, the search button's handler runs
    // discovery again, and then the window closes and frees itself.
    Sleep(1000);
    Application->ProcessMessages();
    frmVspMain->xbtnProcurarClick(frmVspMain->xbtnProcurar);
    Close();
}
