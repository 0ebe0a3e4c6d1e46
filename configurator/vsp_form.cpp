// The virtual-port window.

#include "configurator/vsp_form.h"

#include "configurator/form_layout.h"
#include "configurator/main_form.h"
#include "configurator/pellax_vsp.h"

using namespace vsp::vcl;

// The one open virtual-port window, or null; the close handler clears it, so the next opening
// makes a new form.
TfrmVsp* frmVsp = nullptr;

TfrmVsp::TfrmVsp(TComponent* owner) : TForm(owner, "TfrmVsp") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    SetCaption("Operação com Virtual Serial Port");
    SetClientSize(300, 130);
    grpOperacao = Place<TGroupBox>(this, this, "grpOperacao", 8, 8, 284, 80);
    grpOperacao->SetCaption("Operação");
    sbtnAdd = Place<TButton>(this, grpOperacao, "sbtnAdd", 12, 20, 260, 25);
    sbtnAdd->SetCaption("Criar VSP para o(s) selecionado(s)");
    sbtnDel = Place<TButton>(this, grpOperacao, "sbtnDel", 12, 48, 260, 25);
    sbtnDel->SetCaption("Excluir VSP do(s) selecionado(s)");
    btnCancelar = Place<TButton>(this, this, "btnCancelar", 217, 96, 75, 25);
    btnCancelar->SetCaption("Cancelar");
    btnCancelar->Cancel = true;
    btnCancelar->ModalResult = mrCancel;
    sbtnAdd->OnClick = [this](TObject* sender) { sbtnAddClick(sender); };
    sbtnDel->OnClick = [this](TObject* sender) { sbtnDelClick(sender); };
    // The form frees itself on close and resets frmVsp, so a closed window is never reached
    // through the global.
    OnClose = [](TObject*, TCloseAction& action) {
        action = TCloseAction::caFree;
        frmVsp = nullptr;
    };
}

// The group is disabled first, so neither button can be pressed again while the loop runs. One
// virtual port is added for each selected converter's IP, in list order. The loop stops at the
// first command RunVspCommand reports as failed, and the window closes either way.
void TfrmVsp::sbtnAddClick(TObject*) {
    grpOperacao->SetEnabled(false);
    for (const std::string& ip : frmVspMain->SelectedTexts(TfrmVspMain::kIpColumn))
        if (!frmVspMain->RunVspCommand([&](TPellaxVsp& ports) { ports.AddVsp(ip); }))
            break;
    Close();
}

// Rows with an empty virtual-port name have no port to delete and are passed over without stopping
// the loop.
void TfrmVsp::sbtnDelClick(TObject*) {
    grpOperacao->SetEnabled(false);
    for (const std::string& name : frmVspMain->SelectedTexts(TfrmVspMain::kVspColumn))
        if (!name.empty() &&
            !frmVspMain->RunVspCommand([&](TPellaxVsp& ports) { ports.DeleteVsp(name); }))
            break;
    Close();
}
