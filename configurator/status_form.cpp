// The wait window.

#include "configurator/status_form.h"

#include "configurator/form_layout.h"

using namespace vsp::vcl;

TfrmStatus* frmStatus = nullptr;

// Sets a fixed 300 by 70 borderless client area. The label sits above the progress bar; both are
// 276 wide with 12-pixel margins, since 12 + 276 + 12 = 300.
TfrmStatus::TfrmStatus(TComponent* owner) : TForm(owner, "TfrmStatus") {
    BorderStyle = TBorderStyle::bsNone;
    Position = TPosition::poMainFormCenter;
    FormStyle = TFormStyle::fsStayOnTop;
    SetClientSize(300, 70);
    lblStatus = Place<TLabel>(this, this, "lblStatus", 12, 12, 276, 16);
    lblStatus->SetCaption("Procurando Equipamentos....");
    pbStatus = Place<TProgressBar>(this, this, "pbStatus", 12, 40, 276, 16);
}
