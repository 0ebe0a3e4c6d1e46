#pragma once
// TfrmStatus: the borderless wait window with a text and a progress bar, centred on the main
// window; the main window shows and hides it (TfrmVspMain::ShowStatus, HideStatus).

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmStatus : public vsp::vcl::TForm {
public:
    explicit TfrmStatus(vsp::vcl::TComponent* owner);

    vsp::vcl::TLabel* lblStatus;
    vsp::vcl::TProgressBar* pbStatus;
};

extern TfrmStatus* frmStatus;
