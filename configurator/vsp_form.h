#pragma once
// TfrmVsp: virtual ports for the converters selected in the main list, created or removed
// through the port-manager client.

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmVsp : public vsp::vcl::TForm {
public:
    explicit TfrmVsp(vsp::vcl::TComponent* owner);

    vsp::vcl::TGroupBox* grpOperacao;
    vsp::vcl::TButton* sbtnAdd;
    vsp::vcl::TButton* sbtnDel;
    vsp::vcl::TButton* btnCancelar;

private:
    void sbtnAddClick(vsp::vcl::TObject* sender);
    void sbtnDelClick(vsp::vcl::TObject* sender);
};

extern TfrmVsp* frmVsp;
