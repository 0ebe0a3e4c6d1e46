#pragma once
// TfrmTestOmbrel: the loopback test's window. Showing it starts the test (a timer lets the
// window appear first); the result shows in the group's colour and label.

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmTestOmbrel : public vsp::vcl::TForm {
public:
    explicit TfrmTestOmbrel(vsp::vcl::TComponent* owner);

    vsp::vcl::TGroupBox* grpStatus;
    vsp::vcl::TLabel* lbResult;
    vsp::vcl::TButton* btnFechar;
    vsp::vcl::TTimer* tmrPlay;

private:
    void FormShow(vsp::vcl::TObject* sender);
    void tmrPlayTimer(vsp::vcl::TObject* sender);
};

extern TfrmTestOmbrel* frmTestOmbrel;
