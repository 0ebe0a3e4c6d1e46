#pragma once
// TfrmAbout: the program's name and version and the discovery component's version.

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TfrmAbout : public vsp::vcl::TForm {
public:
    explicit TfrmAbout(vsp::vcl::TComponent* owner);

    vsp::vcl::TLabel* lblName;
    vsp::vcl::TLabel* lblVersion;
};

extern TfrmAbout* frmAbout;
