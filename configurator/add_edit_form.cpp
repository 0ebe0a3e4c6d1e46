// The configuration form.

#include "configurator/add_edit_form.h"

#include "configurator/config_texts.h"
#include "configurator/form_layout.h"
#include "configurator/helpers.h"
#include "configurator/main_form.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/vcl/sysutils.h"

using namespace vsp::vcl;

// Points at the open configuration form; OnClose sets it back to null when the form frees itself.
TfrmAddEdt* frmAddEdt = nullptr;

namespace {

// The rows of the grid as designed, in the order they are filled.
const char* const kRows[] = {
    "Firmware Version",
    "AowerName",
    "DerviceName",
    "MAC",
    "DHCP",
    "Ip",
    "Porta",
    "Password",
    "Protocolo",
    "  BroadCastUdp",
    "  InBand Commands",
    "  Data Login",
    "Connection TimeOut",
    "Routing Mode",
    "  Accept Connection From",
    "  Connection Mode",
    "  Link Server Login",
    "eDNSServerLogin",
    "  eDNSServer Port",
    "Notification Destination",
    "  Destination Ip Address",
    "  Destination Port",
    "  eDNSServer Ip Address",
    "  Gateway",
    "  SubNet Mask",
    "Serial Interface",
    "RTS/CTS Flow Control",
    "DTR Mode",
    "BitsPerByte",
    "BaudRate",
    "Paridade",
    "Data Bits",
    "Soft Entry",
    "OnFlyCommands",
    "  FlyPassword",
    "IntercharDelay",
    "Notification BitMask",
    "MaxPackLength",
    "StartAnyChar",
    "UseStartChar",
    "StartCharCode",
    "UseStopChar",
    "StopCharCode",
    "NumberPostChar",
};

// The first firmware (characters 3 to 6 of its version, without dots) that can accept
// connections from one address only.
constexpr int kAcceptFromFirmware = 327;

std::string Number(long long value) {
    return std::to_string(value);
}

} // namespace

// Builds three pages: the model choice, the read-only grid of the record, and the editable
// options. It then wires every event to the member handlers.
TfrmAddEdt::TfrmAddEdt(TComponent* owner) : TForm(owner, "TfrmAddEdt") {
    BorderStyle = TBorderStyle::bsDialog;
    Position = TPosition::poMainFormCenter;
    FormStyle = TFormStyle::fsStayOnTop;
    KeyPreview = true;
    SetClientSize(420, 400);
    pgcMain = Place<TPageControl>(this, this, "pgcMain", 8, 8, 404, 344);
    // Each sheet is owned by the form and attached to pgcMain in call order, so Equipamento is
    // page 0, which FormCreate makes active.
    auto page = [this](TTabSheet*& sheet, const char* name, const char* caption) {
        sheet = new TTabSheet(this);
        sheet->SetName(name);
        sheet->SetCaption(caption);
        sheet->SetPageControl(pgcMain);
    };
    page(tbsEquipamento, "tbsEquipamento", "Equipamento");
    page(tbsConversor, "tbsConversor", "Conversor (Visualização)");
    page(tbsAvancado, "tbsAvancado", "Avançado");

    rbtLumetra = Place<TRadioButton>(this, tbsEquipamento, "rbtLumetra", 16, 16, 200, 17);
    rbtLumetra->SetCaption("Lumetra Vexor");
    rbtVexor = Place<TRadioButton>(this, tbsEquipamento, "rbtVexor", 16, 40, 200, 17);
    rbtVexor->SetCaption("Vexor I / II / III / IV");
    // Vexor is the starting choice; ShowConfig later picks the model from the loaded BaudCode.
    rbtVexor->SetChecked(true);

    lsvConv = Place<TListView>(this, tbsConversor, "lsvConv", 4, 4, 388, 304);
    lsvConv->AddColumn("Opção", 170);
    lsvConv->AddColumn("Configuração", 200);
    // Rows start with empty values in kRows order. SetRow fills them by exact caption, leading
    // spaces included, so "  Gateway" and "Gateway" would be different rows.
    for (const char* row : kRows)
        lsvConv->AddItem()->SetCaption(row);

    chkSenha = Place<TCheckBox>(this, tbsAvancado, "chkSenha", 16, 12, 250, 17);
    chkSenha->SetCaption("Usar senha no conversor");
    grpSenha = Place<TGroupBox>(this, tbsAvancado, "grpSenha", 16, 36, 360, 56);
    grpSenha->SetCaption("Senha do conversor");
    // The password group stays hidden until chkSenha is checked (chkSenhaClick).
    grpSenha->SetVisible(false);
    eSenha = Place<TEdit>(this, grpSenha, "eSenha", 12, 22, 120, 21);
    // The password takes at most 6 characters; the owner and device names below take at most 8
    // each.
    eSenha->SetMaxLength(6);
    eSenha->SetPasswordChar('*');
    grpNames = Place<TGroupBox>(this, tbsAvancado, "grpNames", 16, 100, 360, 90);
    grpNames->SetCaption("Owner / DeviceName");
    eAower = Place<TEdit>(this, grpNames, "eAower", 12, 22, 120, 21);
    eAower->SetMaxLength(8);
    eDevice = Place<TEdit>(this, grpNames, "eDevice", 12, 54, 120, 21);
    eDevice->SetMaxLength(8);
    chkAcceptFrom = Place<TCheckBox>(this, tbsAvancado, "chkAcceptFrom", 16, 200, 300, 17);
    chkAcceptFrom->SetCaption("Aceitar conexões apenas deste IP");

    btnClose = Place<TButton>(this, this, "btnClose", 256, 364, 75, 25);
    btnClose->SetCaption("Cancelar");
    btnOk = Place<TButton>(this, this, "btnOk", 337, 364, 75, 25);
    btnOk->SetCaption("Ok");
    btnOk->SetDefault(true);

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    // The grid is for viewing: it takes no key.
    lsvConv->OnKeyDown = [](TObject*, WORD& key, TShiftState) { key = 0; };
    lsvConv->OnKeyPress = [](TObject*, char& key) { key = 0; };
    rbtLumetra->OnClick = [this](TObject* sender) { rbtLumetraClick(sender); };
    // Both buttons run rbtLumetraClick, which reads only rbtLumetra, so either click sets the code
    // for whichever model is now checked.
    rbtVexor->OnClick = [this](TObject* sender) { rbtLumetraClick(sender); };
    chkSenha->OnClick = [this](TObject* sender) { chkSenhaClick(sender); };
    chkAcceptFrom->OnClick = [this](TObject* sender) { chkAcceptFromClick(sender); };
    // Entering any of the three edits turns all three yellow, and leaving any of them turns all
    // three white.
    for (TEdit* edit : {eSenha, eAower, eDevice}) {
        edit->OnEnter = [this](TObject*) {
            for (TEdit* each : {eSenha, eAower, eDevice})
                each->SetColor(clYellow);
        };
        edit->OnExit = [this](TObject*) {
            for (TEdit* each : {eSenha, eAower, eDevice})
                each->SetColor(clWhite);
        };
    }
    btnClose->OnClick = [this](TObject*) { Close(); };
    btnOk->OnClick = [this](TObject* sender) { btnOkClick(sender); };
    OnClose = [](TObject*, TCloseAction& action) {
        action = TCloseAction::caFree;
        frmAddEdt = nullptr;
    };
}

void TfrmAddEdt::FormCreate(TObject*) {
    // Opens on the first page and gives each edit a balloon tip with its own title and the same
    // warning about special characters.
    pgcMain->SetActivePageIndex(0);
    const std::pair<TEdit*, const char*> tips[] = {{eSenha, "<- Senha do Conversor ->"},
                                                   {eAower, "<- Aower Name ->"},
                                                   {eDevice, "<- Device Name ->"}};
    for (const auto& [edit, title] : tips) {
        CreateBalloonTip(edit->Handle());
        AddBalloonTool(edit->Handle(), 1, title, "Não utilize caracteres especiais");
    }
}

void TfrmAddEdt::FormKeyDown(TObject*, WORD& key, TShiftState) {
    // With KeyPreview the form sees keys before its controls: Enter runs Ok's click and Escape
    // closes. Zeroing the key keeps the focused control from handling it as well.
    if (key == VK_RETURN) {
        key = 0;
        btnOk->Click();
    } else if (key == VK_ESCAPE) {
        key = 0;
        Close();
    }
}

void TfrmAddEdt::rbtLumetraClick(TObject*) {
    btnOk->SetEnabled(true);
    // Lumetra gives code 7 and Vexor code 4, shown as "6 - 57600 bps" and "3 - 9600 bps" by
    // BaudRateText. Only m_config changes here; btnOkClick sets the code again from the buttons.
    // Ok is enabled again as well.
    m_config.BaudCode = rbtLumetra->Checked() ? 7 : 4;
}

void TfrmAddEdt::chkSenhaClick(TObject*) {
    grpSenha->SetVisible(chkSenha->Checked());
}

void TfrmAddEdt::chkAcceptFromClick(TObject*) {
    // Confirmation is asked only when the box becomes checked while this form is the active
    // window; unchecking never asks.
    if (!chkAcceptFrom->Checked() || !Active())
        return;
    // The "\r" starts the question on a new line of the message box.
    std::string text =
        "Atenção! Isto fará com que o coversor só aceite conexões originadas deste número de Ip: " +
        LocalIp() + ". " + "\r" + "Confirma?";
    if (Application->MessageBox(text, "Aceitar conexões apenas deste IP",
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
        chkAcceptFrom->SetChecked(false);
}

void TfrmAddEdt::SetRow(const std::string& key, const std::string& value) {
    // A linear search by exact caption, where the first match wins. A key that matches no row is
    // added at the end of the grid.
    for (int i = 0; i < lsvConv->Count(); ++i) {
        if (lsvConv->Item(i)->Caption() == key) {
            lsvConv->Item(i)->SetSubItem(0, value);
            return;
        }
    }
    TListItem* item = lsvConv->AddItem();
    item->SetCaption(key);
    item->SetSubItem(0, value);
}

std::string TfrmAddEdt::Row(const std::string& key) {
    for (int i = 0; i < lsvConv->Count(); ++i) {
        TListItem* item = lsvConv->Item(i);
        if (item->Caption() == key) {
            std::vector<std::string> texts = item->SubItems();
            // A row that has no sub-item gives an empty value, just like a missing row.
            return texts.empty() ? std::string() : texts[0];
        }
    }
    return std::string();
}

void TfrmAddEdt::LoadConfig(const TConfigOmbrel& record) {
    // m_loaded keeps the record for ShowConfig and for the login password at save time; m_config
    // starts as a copy of the same record.
    m_loaded = record;
    m_config = record;
    m_firmware = record.FirmwareVersion;
    ShowConfig();
    // Takes the four characters from position 3 and removes their dots. For example, "3.28"
    // becomes 328, which enables the box, while "3.27" becomes 327 and leaves it disabled.
    int version = StrToInt(StringReplaceAll(Copy(m_firmware, 3, 4), ".", ""));
    chkAcceptFrom->SetEnabled(version > kAcceptFromFirmware);
}

void TfrmAddEdt::ShowConfig() {
    // Shows m_loaded, not m_config, so the grid keeps the record as it was loaded even after
    // edits.
    const TConfigOmbrel& c = m_loaded;
    SetRow("Firmware Version", c.FirmwareVersion);
    SetRow("AowerName", c.OwnerName);
    eAower->SetText(c.OwnerName);
    SetRow("DerviceName", c.DeviceName);
    eDevice->SetText(c.DeviceName);
    SetRow("MAC", c.MacAddress);
    SetRow("DHCP", EnabledText(c.Dhcp));
    SetRow("Ip", c.IpAddress);
    SetRow("Porta", Number(c.Port));
    // The grid shows one '*' per password character, the edit holds the real text, and the box is
    // checked when a password exists.
    SetRow("Password", std::string(c.Password.size(), '*'));
    chkSenha->SetChecked(!c.Password.empty());
    eSenha->SetText(c.Password);
    SetRow("Protocolo", ProtocolText(c.Protocol));
    SetRow("  BroadCastUdp", EnabledText(c.BroadcastUdp));
    SetRow("  InBand Commands", EnabledText(c.InbandCommands));
    SetRow("  Data Login", EnabledText(c.DataLogin));
    SetRow("Connection TimeOut", Number(c.ConnectionTimeout));
    SetRow("Routing Mode", RoutingModeText(c.RoutingMode));
    SetRow("  Accept Connection From", EnabledText(c.AcceptConnectionFrom));
    // Only the value 1 checks the box, matching the value EnabledText shows as "Enabled".
    chkAcceptFrom->SetChecked(c.AcceptConnectionFrom == 1);
    SetRow("  Connection Mode", ConnectionModeText(c.ConnectionMode));
    // These four rows always show the same placeholder, whatever the record holds.
    for (const char* row : {"  Link Server Login", "eDNSServerLogin", "  eDNSServer Port",
                            "Notification Destination"})
        SetRow(row, "(irrelevante)");
    SetRow("  Destination Ip Address", c.DestinationIp);
    SetRow("  Destination Port", Number(c.DestinationPort));
    SetRow("  eDNSServer Ip Address", Number(c.EdnsServer));
    SetRow("  Gateway", c.Gateway);
    SetRow("  SubNet Mask", c.SubnetMask);
    SetRow("Serial Interface", SerialInterfaceText(c.SerialInterface));
    SetRow("RTS/CTS Flow Control", EnabledText(c.RtsCtsFlowControl));
    SetRow("DTR Mode", DtrModeText(c.DtrMode));
    SetRow("BitsPerByte", BitsText(c.BitsPerByte));
    SetRow("BaudRate", BaudRateText(c.BaudCode));
    SetRow("Paridade", ParityText(c.Parity));
    // Code 4 selects Vexor and any other code selects Lumetra, so saving such a record writes code
    // 7.
    if (c.BaudCode == 4)
        rbtVexor->SetChecked(true);
    else
        rbtLumetra->SetChecked(true);
    // The row names the data bits, so it shows them.
    SetRow("Data Bits", BitsText(c.BitsPerByte));
    SetRow("Soft Entry", SoftEntryText(c.SoftEntry));
    SetRow("OnFlyCommands", EnabledText(c.OnFlyCommands));
    SetRow("  FlyPassword", EnabledText(c.FlyPassword));
    SetRow("IntercharDelay", Number(c.InterCharDelay));
    SetRow("Notification BitMask", Number(c.NotificationBitMask));
    SetRow("MaxPackLength", Number(c.MaxPacketLength));
    SetRow("StartAnyChar", EnabledText(c.StartOnAnyChar));
    SetRow("UseStartChar", EnabledText(c.UseStartChar));
    SetRow("StartCharCode", Number(c.StartChar));
    SetRow("UseStopChar", EnabledText(c.UseStopChar));
    SetRow("StopCharCode", Number(c.StopChar));
    SetRow("NumberPostChar", Number(c.PostCharCount));
}

void TfrmAddEdt::btnOkClick(TObject*) {
    // Both buttons stay disabled while SaveConfig runs and come back after either result. Success
    // closes the form; failure leaves it open for another try.
    btnOk->SetEnabled(false);
    btnClose->SetEnabled(false);
    // The converter's password as loaded logs the write in, however often the person retries.
    std::string loginPassword = m_loaded.Password;
    // Every field the form does not edit is written as the default configuration has it: the
    // data port among them, which the virtual ports this program makes expect.
    TConfigOmbrel config = DefaultConfig();
    // Vexor writes code 4 with timeout 5, and Lumetra writes code 7 with timeout 1.
    if (rbtVexor->Checked()) {
        config.BaudCode = 4;
        config.ConnectionTimeout = 5;
    } else {
        config.BaudCode = 7;
        config.ConnectionTimeout = 1;
    }
    if (chkAcceptFrom->Checked()) {
        config.DestinationIp = LocalIp();
        config.AcceptConnectionFrom = 1;
    } else {
        config.DestinationIp = "0.0.0.0";
        config.AcceptConnectionFrom = 0;
    }
    config.FirmwareVersion = m_firmware;
    // The MAC and IP are read back from the grid, which holds the values as loaded.
    config.MacAddress = Row("MAC");
    config.OwnerName = eAower->Text();
    config.DeviceName = eDevice->Text();
    config.IpAddress = Row("Ip");
    // With the box unchecked, an empty password is written.
    config.Password = chkSenha->Checked() ? eSenha->Text() : std::string();
    m_config = config;
    // The write goes to the IP selected in the main window at the moment Ok is pressed.
    bool saved = frmVspMain->SaveConfig(frmVspMain->SelectedIp(), loginPassword, config);
    btnOk->SetEnabled(true);
    btnClose->SetEnabled(true);
    if (saved)
        Close();
}
