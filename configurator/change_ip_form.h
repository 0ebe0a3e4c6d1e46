#pragma once
// TfrmChangeIp: the new IP address for the selected converter, checked, then changed through
// the main window and the list rediscovered.

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmChangeIp : public vsp::vcl::TForm {
public:
    explicit TfrmChangeIp(vsp::vcl::TComponent* owner);

    vsp::vcl::TLabel* lblNovoIp;
    vsp::vcl::TEdit* eIp;
    // The bottom panel also shows the window's messages.
    vsp::vcl::TPanel* pnlBottom;
    vsp::vcl::TButton* btnAvancado;
    vsp::vcl::TButton* btnCancelar;
    vsp::vcl::TButton* btnOk;

private:
    void KeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void btnOkClick(vsp::vcl::TObject* sender);
};

extern TfrmChangeIp* frmChangeIp;
