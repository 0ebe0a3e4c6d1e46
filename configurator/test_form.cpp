// The loopback test's window.

#include "configurator/test_form.h"

#include "configurator/form_layout.h"
#include "configurator/main_form.h"
#include "platform/ui/messages.h"

using namespace vsp::vcl;

TfrmTestOmbrel* frmTestOmbrel = nullptr;

namespace {

// Fills the group while the test runs. kPassed or kFailed replaces it once RunTest has answered.
constexpr TColor kCream = 0xF0FBFF;
constexpr TColor kPassed = 0x008000;
constexpr TColor kFailed = 0x0000FF;

} // namespace

TfrmTestOmbrel::TfrmTestOmbrel(TComponent* owner) : TForm(owner, "TfrmTestOmbrel") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    // Lets the form see Escape before the focused control. Clearing key stops the control from
    // receiving it too.
    KeyPreview = true;
    SetCaption("Teste de comunicação");
    SetClientSize(320, 130);
    grpStatus = Place<TGroupBox>(this, this, "grpStatus", 8, 8, 304, 114);
    grpStatus->SetCaption("Status da verificação");
    lbResult = Place<TLabel>(this, grpStatus, "lbResult", 0, 0, 0, 0);
    lbResult->SetAlign(TAlign::alClient);
    btnFechar = Place<TButton>(this, grpStatus, "btnFechar", 220, 80, 75, 25);
    btnFechar->SetCaption("Fechar");
    btnFechar->SetVisible(false);
    btnFechar->SetAlign(TAlign::alBottom);
    tmrPlay = new TTimer(this);
    tmrPlay->SetName("tmrPlay");
    // Once enabled, the timer fires after 50 ms. Its handler disables it at once, so each showing
    // runs the test only one time.
    tmrPlay->SetInterval(50);
    OnShow = [this](TObject* sender) { FormShow(sender); };
    tmrPlay->OnTimer = [this](TObject* sender) { tmrPlayTimer(sender); };
    OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            Close();
        }
    };
    btnFechar->OnClick = [this](TObject*) { Close(); };
    // The window is made once and reused; once the application has freed it, the next
    // loopback test makes a new one.
    OnDestroy = [this](TObject*) {
        // The global is cleared only when it still points at this window, so a newer window is
        // never forgotten.
        if (frmTestOmbrel == this)
            frmTestOmbrel = nullptr;
    };
}

void TfrmTestOmbrel::FormShow(TObject*) {
    // Each showing runs the whole test again; the window closes only when it has ended.
    btnFechar->SetVisible(false);
    grpStatus->SetColor(kCream);
    tmrPlay->SetEnabled(true);
}

// Message processing before RunTest lets the window paint before the test blocks. After the result
// is shown, the main window's search button handler runs as if the button had been clicked.
void TfrmTestOmbrel::tmrPlayTimer(TObject*) {
    tmrPlay->SetEnabled(false);
    lbResult->SetFontColor(clBlack);
    Application->ProcessMessages();
    bool passed = frmVspMain->RunTest(lbResult);
    grpStatus->SetColor(passed ? kPassed : kFailed);
    Application->ProcessMessages();
    frmVspMain->xbtnProcurarClick(frmVspMain->xbtnProcurar);
}
