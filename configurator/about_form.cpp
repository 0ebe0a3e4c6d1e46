// The About window.

#include "configurator/about_form.h"

#include "configurator/form_layout.h"
#include "configurator/main_form.h"
#include "platform/ui/messages.h"

using namespace vsp::vcl;

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(TComponent* owner) : TForm(owner, "TfrmAbout") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    KeyPreview = true;
    SetCaption("Sobre o aplicativo");
    SetClientSize(320, 90);
    lblName = Place<TLabel>(this, this, "lblName", 12, 12, 296, 16);
    lblName->SetCaption(std::string("Pellax Scoutel") + " v2.05");
    lblVersion = Place<TLabel>(this, this, "lblVersion", 12, 40, 296, 32);
    lblVersion->WordWrap = true;
    // Each showing reads the version again from the main form's SCT. With no main form, the label
    // keeps whatever text it had.
    OnShow = [this](TObject*) {
        if (frmVspMain != nullptr)
            lblVersion->SetCaption(frmVspMain->SCT->GetVersion());
    };
    // KeyPreview lets Escape close the window from any control; zeroing the key keeps the control
    // from getting it too.
    OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            Close();
        }
    };
    // The window frees itself on close and clears frmAbout, so that pointer no longer refers to a
    // freed form.
    OnClose = [](TObject*, TCloseAction& action) {
        action = TCloseAction::caFree;
        frmAbout = nullptr;
    };
}
