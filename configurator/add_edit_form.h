#pragma once
// TfrmAddEdt: a converter's configuration. It shows almost every field of the record, read
// only, in a grid, and lets the person choose the equipment model, the password, the owner
// and device names and whether the converter accepts connections only from this computer;
// Ok writes the configuration through the main window.

#include "configurator/sct/config_ombrel.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

#include <string>

class TfrmAddEdt : public vsp::vcl::TForm {
public:
    explicit TfrmAddEdt(vsp::vcl::TComponent* owner);

    vsp::vcl::TPageControl* pgcMain;
    vsp::vcl::TTabSheet* tbsEquipamento;
    vsp::vcl::TTabSheet* tbsConversor;
    vsp::vcl::TTabSheet* tbsAvancado;
    vsp::vcl::TRadioButton* rbtLumetra;
    vsp::vcl::TRadioButton* rbtVexor;
    vsp::vcl::TListView* lsvConv;
    vsp::vcl::TCheckBox* chkSenha;
    vsp::vcl::TGroupBox* grpSenha;
    vsp::vcl::TEdit* eSenha;
    vsp::vcl::TGroupBox* grpNames;
    vsp::vcl::TEdit* eAower;
    vsp::vcl::TEdit* eDevice;
    vsp::vcl::TCheckBox* chkAcceptFrom;
    vsp::vcl::TButton* btnClose;
    vsp::vcl::TButton* btnOk;

    // Copies the record into the form and shows it (ShowConfig).
    void LoadConfig(const TConfigOmbrel& record);
    // The grid's value for a row ("" when there is no such row).
    std::string Row(const std::string& key);

private:
    void FormCreate(vsp::vcl::TObject* sender);
    void FormKeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void rbtLumetraClick(vsp::vcl::TObject* sender);
    void chkSenhaClick(vsp::vcl::TObject* sender);
    void chkAcceptFromClick(vsp::vcl::TObject* sender);
    void btnOkClick(vsp::vcl::TObject* sender);
    void ShowConfig();
    void SetRow(const std::string& key, const std::string& value);

    // The configuration as loaded, and the one being edited.
    TConfigOmbrel m_loaded;
    TConfigOmbrel m_config;
    std::string m_firmware;
};

extern TfrmAddEdt* frmAddEdt;
