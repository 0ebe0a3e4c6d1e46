// The main window: its controls, start, keys, the list and its events, the options menu and
// the selection mode.

#include "configurator/main_form.h"

#include "configurator/about_form.h"
#include "configurator/change_ip_form.h"
#include "configurator/form_layout.h"
#include "configurator/helpers.h"
#include "configurator/pellax_vsp.h"
#include "configurator/status_form.h"
#include "configurator/test_form.h"
#include "platform/ui/messages.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"
#include "platform/win32/registry.h"
#include "platform/win32/sync.h"

using namespace vsp::vcl;

// Global pointer to the live main window: the constructor sets it first, and OnDestroy clears it
// only while it still points to that instance. The Help command's capture-less lambda reaches the
// window handle through it.
TfrmVspMain* frmVspMain = nullptr;

// Entries 0 to 7 must stay in the same order as the button arrays in BuildControls and
// SetBalloonTips, because both index this table by position. Entry 8 belongs to xbtnSelect, which
// BuildControls places on its own and SetBalloonTips reaches as its ninth button.
const ButtonText kButtonTexts[9] = {
    {"xbtnProcurar", "Procurar    ", "Meus Conversores",
     "Clique aqui para procurar conversores na sua rede..."},
    {"xbtnConfigurar", "Configurar", "Configuração Automática",
     "Clique aqui para configurar fácilmente seu conversor..."},
    {"xbtnTestar", "Cfg.+Teste", "Teste de Configuração",
     "Clique aqui para testar envio e recepção com este conversor\rSerial > TcpIp / TcpIp > "
     "Serial\rObs: Você "
     "necessitará de um cabo serial inversor!"},
    {"xbtnMudarIp", "Mudar IP    ", "Outro Endereço Ip",
     "Clique aqui para alterar o IP do seu conversor..."},
    {"xbtnPiscaLED", "Piscar LED", "É este o conversor ?",
     "Clique aqui para identificar este conversor...\rOs Leds do conversor piscaram!"},
    {"xbtnVsp", "VSP Pellax", "Configurar Virtual Serial Port",
     "Clique aqui para criar uma VSP para o conversor..."},
    {"xbtnAbout", "Sobre       ", "Sobre este Software",
     "Clique aqui para saber mais sobre este software..."},
    {"xbtnHelp", "Ajuda      ", "Manual do Software",
     "Clique aqui para saber mais sobre este sistema..."},
    {"xbtnSelect", "Concluir Seleção", "Terminei de Selecionar",
     "Clique aqui para finalizar a seleção de equipamentos do Quasset..."},
};

namespace {

constexpr int kListHeight = 400;
// Selection mode: the list gives room to the selection button and its label below it.
constexpr int kSelectionListHeight = 336;
// Buttons are stacked with an 8-pixel gap, so button i sits at top 8 + i*44. For example, xbtnHelp
// (i = 7) sits at 316.
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 36;
// Six copies of one icon, so every image index used later exists: 0 and 1 in SCTBroadItem, and 5
// while a converter is being configured.
constexpr int kImages = 6;
// The exact single command-line argument that FormCreate checks to enter selection mode.
constexpr char kSelectMode[] = "SELECTMODE";

} // namespace

TfrmVspMain::TfrmVspMain(TComponent* owner) : TForm(owner, "TfrmVspMain") {
    frmVspMain = this;
    // Lets FormKeyDown see Escape and F1, F3 and F5 before the focused control does.
    KeyPreview = true;
    SetCaption(kCaption);
    SetBounds(60, 40, 660, 500);
    BuildControls();
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    // The guard keeps a destroyed window from clearing the global when another instance has
    // already replaced it.
    OnDestroy = [this](TObject*) {
        if (frmVspMain == this)
            frmVspMain = nullptr;
    };
}

void TfrmVspMain::BuildControls() {
    sbStatus = Place<TStatusBar>(this, this, "sbStatus", 0, 0, 0, 19);
    pnlLeft = Place<TPanel>(this, this, "pnlLeft", 0, 0, kButtonWidth + 16, 0);
    pnlLeft->SetAlign(TAlign::alLeft);
    TButton** buttons[] = {&xbtnProcurar, &xbtnConfigurar, &xbtnTestar, &xbtnMudarIp,
                           &xbtnPiscaLED, &xbtnVsp,        &xbtnAbout,  &xbtnHelp};
    int top = 8;
    for (size_t i = 0; i < std::size(buttons); ++i, top += kButtonHeight + 8) {
        *buttons[i] = Place<TButton>(this, pnlLeft, kButtonTexts[i].name, 8, top, kButtonWidth,
                                     kButtonHeight);
        (*buttons[i])->SetCaption(kButtonTexts[i].caption);
    }
    xbtnHelp->SetVisible(false);

    // 134 is the left panel's width (110 + 16) plus an 8-pixel margin.
    int listLeft = kButtonWidth + 24;
    // Placed at y = 336 + 16 = 352, just below the shortened list (8 + 336 = 344). At the full
    // height of 400 the list reaches 408 and covers it.
    xbtnSelect =
        Place<TButton>(this, this, "xbtnSelect", listLeft, kSelectionListHeight + 16, 130, 40);
    xbtnSelect->SetCaption(kButtonTexts[8].caption);
    lbSelDetails = Place<TLabel>(this, this, "lbSelDetails", listLeft + 140,
                                 kSelectionListHeight + 16, 350, 40);
    lbSelDetails->WordWrap = true;
    // Outside selection mode the list covers them: a button nobody sees must not take the
    // keyboard either, or Enter would end a selection that never began.
    xbtnSelect->SetVisible(false);
    lbSelDetails->SetVisible(false);

    imgEquips = new TImageList(this, 32, 32);
    imgEquips->SetName("imgEquips");
    for (int i = 0; i < kImages; ++i)
        imgEquips->AddIcon(LoadIconA(nullptr, IDI_APPLICATION));
    // Column order is fixed: the caption holds the MAC, then sub-items 0 to 3 hold IP, DHCP/owner,
    // device and virtual port. kIpColumn (1) and kVspColumn (4) depend on this order, and a column
    // n maps to sub-item n-1.
    lvEquips = Place<TListView>(this, this, "lvEquips", listLeft, 8, 500, kListHeight);
    lvEquips->MultiSelect = true;
    lvEquips->ReadOnly = true;
    lvEquips->ShowHint = true;
    lvEquips->SetLargeImages(imgEquips);
    lvEquips->SetSmallImages(imgEquips);
    lvEquips->AddColumn("Endereço MAC", 120);
    lvEquips->AddColumn("Endereço Ip", 90);
    lvEquips->AddColumn("DHCP", 80);
    lvEquips->AddColumn("Device Name", 80);
    lvEquips->AddColumn("Vsp", 80);
    // The keys a person presses at start are for the list (Enter configures the converter).
    ActiveControl = lvEquips;

    mnuMain = new TMainMenu(this);
    mnuMain->SetName("mnuMain");
    Opcoes1 = new TMenuItem(this);
    Opcoes1->SetName("Opcoes1");
    Opcoes1->Caption = "Opções";
    IPPadro1 = new TMenuItem(this);
    IPPadro1->SetName("IPPadro1");
    IPPadro1->Caption = "IP Padrão";
    PortaSerialparateste1 = new TMenuItem(this);
    PortaSerialparateste1->SetName("PortaSerialparateste1");
    PortaSerialparateste1->Caption = "Porta Serial para teste";
    Opcoes1->Add(IPPadro1);
    Opcoes1->Add(PortaSerialparateste1);
    mnuMain->Add(Opcoes1);
    Menu = mnuMain;

    SCT = new TSCT(this);
    SCT->SetName("SCT");

    xbtnProcurar->OnClick = [this](TObject* sender) { xbtnProcurarClick(sender); };
    xbtnConfigurar->OnClick = [this](TObject* sender) { xbtnConfigurarClick(sender); };
    xbtnTestar->OnClick = [this](TObject* sender) { xbtnTestarClick(sender); };
    xbtnMudarIp->OnClick = [this](TObject* sender) { xbtnMudarIpClick(sender); };
    xbtnPiscaLED->OnClick = [this](TObject* sender) { xbtnPiscaLEDClick(sender); };
    xbtnVsp->OnClick = [this](TObject* sender) { xbtnVspClick(sender); };
    xbtnAbout->OnClick = [this](TObject* sender) { xbtnAboutClick(sender); };
    xbtnHelp->OnClick = [this](TObject* sender) { xbtnHelpClick(sender); };
    xbtnSelect->OnClick = [this](TObject* sender) { xbtnSelectClick(sender); };
    lvEquips->OnDblClick = [this](TObject* sender) { lvEquipsDblClick(sender); };
    lvEquips->OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        lvEquipsKeyDown(sender, key, shift);
    };
    lvEquips->OnSelectItem = [this](TObject* sender, TListItem* item, bool selected) {
        lvEquipsSelectItem(sender, item, selected);
    };
    // Selected rows get clInactiveCaptionText as background, all others white; a null item is
    // drawn white.
    lvEquips->OnCustomDrawItem = [](TObject*, TListItem* item, TColor& background) {
        background = item != nullptr && item->Selected() ? clInactiveCaptionText : clWhite;
    };
    IPPadro1->OnClick = [this](TObject* sender) { IPPadro1Click(sender); };
    PortaSerialparateste1->OnClick = [this](TObject* sender) {
        PortaSerialparateste1Click(sender);
    };
    // Discovery reports each converter through this event (one list row per call) and its progress
    // through OnProgress.
    SCT->OnBroadItem = [this](TObject* sender, const std::string& mac, const std::string& ip,
                              const std::string& owner, const std::string& device, int id,
                              bool valid) {
        SCTBroadItem(sender, mac, ip, owner, device, id, valid);
    };
    SCT->OnProgress = [this](TObject* sender, int max, int position) {
        SCTProgress(sender, max, position);
    };
}

// Balloon tips need the buttons' window handles; this runs only at the end of FormCreate, after
// the virtual ports started.
void TfrmVspMain::SetBalloonTips() {
    TButton* buttons[] = {xbtnProcurar, xbtnConfigurar, xbtnTestar, xbtnMudarIp, xbtnPiscaLED,
                          xbtnVsp,      xbtnAbout,      xbtnHelp,   xbtnSelect};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        CreateBalloonTip(buttons[i]->Handle());
        AddBalloonTool(buttons[i]->Handle(), 1, kButtonTexts[i].title, kButtonTexts[i].text);
    }
    lbSelDetails->SetCaption(
        "Crie VSP Pellax para os equipamentos, \rdepois selecione-os e clique ao lado.");
}

void TfrmVspMain::FormCreate(TObject*) {
    HKEY software = nullptr;
    // Opening HKLM\Software for writing serves only as a privilege check: on failure the program
    // shows a message and terminates. On success the key is closed at once.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_WRITE, &software) != ERROR_SUCCESS) {
        ShowMessage("O usuário atual não tem os privilégios de sistema requeridos por este "
                    "software!Faça Logoff e "
                    "em seguida entre no windows utilizando uma conta do tipo Administrador. A "
                    "Aplicação será "
                    "encerrada.");
        Application->ProcessMessages();
        Application->Terminate();
        return;
    }
    RegCloseKey(software);

    // Keeps the list above the selection button and label, so at full height it hides them.
    xbtnSelect->SendToBack();
    lbSelDetails->SendToBack();
    // Appends kVersion to kCaption, giving "Configurador de Conversor Pellax  v2.05" (two spaces,
    // since both strings carry one).
    SetCaption(Caption() + kVersion);
    Repaint();
    // Loads TestPort and DefaultIp before any command can use them.
    ReadSettings();

    // Selection mode needs exactly one argument equal to SELECTMODE; any extra argument leaves the
    // normal layout.
    if (Application->ParamCount() == 1 && Application->ParamStr(1) == kSelectMode) {
        // An empty result is written at the start, so a window closed without finishing the
        // selection leaves that empty result behind.
        WriteSelectedPorts("");
        lvEquips->SetHeight(kSelectionListHeight);
        xbtnSelect->SetVisible(true);
        lbSelDetails->SetVisible(true);
    }

    // The discovery object is initialised here, before FormShow's first Broadcast.
    SCT->Init();

    // When the virtual ports could not start, the program is ending, so the balloon tips are
    // skipped.
    if (!StartVirtualPorts())
        return;
    SetBalloonTips();
}

void TfrmVspMain::FormShow(TObject*) {
    // The first discovery runs when the window appears, and rows arrive through SCTBroadItem.
    SCT->Broadcast();
}

void TfrmVspMain::FormClose(TObject*, TCloseAction&) {
    // Discovery is shut down and the virtual ports stopped on every close, including the one
    // triggered by WM_QUERYENDSESSION.
    SCT->Done();
    StopVirtualPorts();
}

// Each handled key is set to 0 so the focused control does not also act on it.
void TfrmVspMain::FormKeyDown(TObject*, WORD& key, TShiftState) {
    switch (key) {
    case VK_ESCAPE:
        key = 0;
        if (ShowMsg("Deseja realmente finaliza o aplicativo?", 1) == IDYES)
            Close();
        break;
    case VK_F1:
        key = 0;
        xbtnHelp->Click();
        break;
    case VK_F3:
        key = 0;
        xbtnTestar->Click();
        break;
    case VK_F5:
        key = 0;
        // The Enabled test blocks F5 while a search is running, because Command disables
        // xbtnProcurar and the message processing inside the search can deliver another F5.
        if (xbtnProcurar->Enabled())
            xbtnProcurar->Click();
        break;
    default:
        break;
    }
}

LRESULT TfrmVspMain::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // On a log-off or shutdown query the window closes, which runs FormClose's cleanup. Returning
    // 1 lets the session end.
    if (message == WM_QUERYENDSESSION) {
        Close();
        return 1;
    }
    return TForm::WndProc(message, wParam, lParam);
}

// A blocking pause followed by handling pending messages. Handlers, including new clicks, can run
// inside it.
void TfrmVspMain::Wait(DWORD milliseconds) {
    Sleep(milliseconds);
    Application->ProcessMessages();
}

// The button is disabled for the whole run and re-enabled by Disabled's destructor, even when run
// throws. With needsRow set and no selected row, only the status bar text changes.
void TfrmVspMain::Command(TButton* button, bool needsRow, const std::function<void()>& run) {
    if (needsRow && lvEquips->Selected() == nullptr) {
        sbStatus->SetSimpleText("Selecione o conversor.");
        return;
    }
    struct Disabled {
        TButton* button;
        explicit Disabled(TButton* which) : button(which) { button->SetEnabled(false); }
        ~Disabled() { button->SetEnabled(true); }
    } disabled(button);
    run();
}

int TfrmVspMain::SelectedIndex() {
    TListItem* item = lvEquips->Selected();
    return item != nullptr ? item->Index() : -1;
}

// The IP is sub-item 0 (column kIpColumn); the result is empty when no row is selected or the row
// has no sub-items.
std::string TfrmVspMain::SelectedIp() {
    TListItem* item = lvEquips->Selected();
    return item != nullptr && !item->SubItems().empty() ? item->SubItems()[0] : std::string();
}

std::string TfrmVspMain::SelectedMac() {
    TListItem* item = lvEquips->Selected();
    return item != nullptr ? item->Caption() : std::string();
}

// Column 0 returns the caption, and column n returns sub-item n-1. A row with fewer sub-items
// gives an empty string: with kVspColumn = 4, a row holding only IP, owner and device yields "". A
// negative column becomes a huge size_t and also yields "".
std::vector<std::string> TfrmVspMain::SelectedTexts(int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < lvEquips->Count(); ++i) {
        TListItem* item = lvEquips->Item(i);
        if (!item->Selected())
            continue;
        std::vector<std::string> subItems = item->SubItems();
        if (column == 0)
            texts.push_back(item->Caption());
        else
            texts.push_back(static_cast<size_t>(column) <= subItems.size() ? subItems[column - 1]
                                                                           : std::string());
    }
    return texts;
}

// The wait window is created on first use and reused. Repaint draws the new text right away,
// before the caller's work continues.
void TfrmVspMain::ShowStatus(const std::string& text) {
    if (frmStatus == nullptr)
        frmStatus = Create<TfrmStatus>(Application);
    frmStatus->lblStatus->SetCaption(text);
    if (!frmStatus->Visible())
        frmStatus->Show();
    frmStatus->Repaint();
}

// After Release the pointer is cleared, so the next ShowStatus builds a new window.
void TfrmVspMain::HideStatus() {
    if (frmStatus == nullptr)
        return;
    frmStatus->Hide();
    frmStatus->Release();
    frmStatus = nullptr;
}

// Commands.

void TfrmVspMain::xbtnProcurarClick(TObject*) {
    Command(xbtnProcurar, false, [this] {
        lvEquips->SetEnabled(false);
        ShowStatus("Procurando Equipamentos...");
        sbStatus->SetSimpleText("Listando conversores....");
        // The list is cleared before broadcasting so the rows that SCTBroadItem adds replace the
        // old ones instead of piling up.
        lvEquips->Clear();
        SCT->Broadcast();
        Wait(100);
        sbStatus->SetSimpleText("");
        HideStatus();
        lvEquips->SetEnabled(true);
    });
}

void TfrmVspMain::xbtnConfigurarClick(TObject*) {
    Command(xbtnConfigurar, true, [this] {
        TListItem* item = lvEquips->Selected();
        // Image 5 marks the row as busy while ConfigureConverter runs.
        item->SetImageIndex(5);
        ConfigureConverter(SelectedIp());
        item->SetImageIndex(0);
        // Rediscovery clears the list, so `item` must not be used after this call; the refreshed
        // rows show the converter's new state.
        xbtnProcurarClick(xbtnProcurar);
    });
}

void TfrmVspMain::lvEquipsDblClick(TObject* sender) {
    // The list stays disabled for the whole configuration; Enabled's destructor turns it back on
    // on any exit.
    lvEquips->SetEnabled(false);
    struct Enabled {
        TListView* list;
        ~Enabled() { list->SetEnabled(true); }
    } enabled{lvEquips};
    xbtnConfigurarClick(sender);
}

void TfrmVspMain::lvEquipsKeyDown(TObject* sender, WORD& key, TShiftState) {
    if (key != VK_RETURN)
        return;
    // Enter is consumed so the list does no further handling of it.
    key = 0;
    xbtnConfigurarClick(sender);
}

void TfrmVspMain::lvEquipsSelectItem(TObject*, TListItem* item, bool) {
    sbStatus->SetSimpleText("Escolha o comando para o conversor.");
    if (lvEquips->SelCount() == 0 || item == nullptr)
        return;
    std::vector<std::string> texts = item->SubItems();
    // Padding to three entries keeps the hint from indexing past a row with missing sub-items;
    // missing texts show as empty.
    texts.resize(3);
    lvEquips->Hint = "Equipamento Pellax       \r\rIp : " + texts[0] + "\rDescrição: " + texts[1] +
                     "/" + texts[2] + "\r";
}

void TfrmVspMain::xbtnMudarIpClick(TObject*) {
    Command(xbtnMudarIp, true, [this] {
        // The IP dialogue is created once and prefilled with the selected row's IP on every use.
        if (frmChangeIp == nullptr)
            frmChangeIp = Create<TfrmChangeIp>(Application);
        frmChangeIp->eIp->SetText(SelectedIp());
        frmChangeIp->ShowModal();
    });
}

void TfrmVspMain::xbtnPiscaLEDClick(TObject*) {
    Command(xbtnPiscaLED, true, [this] {
        // SCT->SelectItem is passed the row's index, which is its position in discovery order, and
        // BlinkLed addresses the converter by its IP.
        SCT->SelectItem(SelectedIndex());
        SCT->BlinkLed(SelectedIp());
    });
}

void TfrmVspMain::xbtnTestarClick(TObject*) {
    // This command requires a selected row, yet the test form is opened without using it.
    Command(xbtnTestar, true, [] {
        if (frmTestOmbrel == nullptr)
            frmTestOmbrel = Create<TfrmTestOmbrel>(Application);
        frmTestOmbrel->ShowModal();
    });
}

void TfrmVspMain::xbtnHelpClick(TObject*) {
    Command(xbtnHelp, false, [] {
        // The manual is looked for next to the executable; when it is absent, nothing happens.
        std::string manual = ExtractFilePath(Application->ExeName()) + "Corvex_Manual.pdf";
        if (FileExists(manual))
            ShellExecuteA(frmVspMain->Handle(), "Open", manual.c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
    });
}

void TfrmVspMain::xbtnAboutClick(TObject*) {
    Command(xbtnAbout, false, [] {
        if (frmAbout == nullptr)
            frmAbout = Create<TfrmAbout>(Application);
        frmAbout->ShowModal();
    });
}

// Selection mode: the names of the chosen rows' virtual ports, six characters each.
void TfrmVspMain::xbtnSelectClick(TObject*) {
    Command(xbtnSelect, false, [this] {
        if (lvEquips->SelCount() == 0) {
            // With no row selected, answering No closes the program, leaving the empty result
            // written at start; Yes keeps the window open for another selection.
            if (ShowMsg("Não existe nenhum equipamento selecionado.\rCaso você deseja "
                        "selecionar:\rCertifique-se que "
                        "seu equipamento está conectado a sua rede, \rem seguida clique no botão "
                        "Procurar ou "
                        "pressione F5.\rDeseja continuar no Corvex e selecionar seus equipamentos?",
                        1) == IDNO)
                Close();
            return;
        }
        std::string ports;
        for (const std::string& vsp : SelectedTexts(kVspColumn)) {
            // A single selected row without a virtual port cancels the whole result, and Yes opens
            // the port command instead.
            if (vsp.empty()) {
                if (ShowMsg("Existem item(s) selecionado(s) que não possuem uma Pellax VSP "
                            "configurada.\rDeseja "
                            "criar agora?",
                            1) == IDYES)
                    xbtnVsp->Click();
                return;
            }
            ports += PadStr(vsp, ' ', 6, false);
        }
        // The result is written only when every selected row has a port; the window then closes.
        WriteSelectedPorts(ports);
        Close();
    });
}

// The options menu.

void TfrmVspMain::IPPadro1Click(TObject*) {
    std::string ip =
        InputBox("Ip padrão para configurações", "Digite o novo ip padrão:", DefaultIp);
    // An invalid entry only shows an error, and DefaultIp keeps its old value.
    if (IsValidIp(ip)) {
        DefaultIp = ip;
        WriteSettings();
        return;
    }
    std::string text = "O IP " + ip + " é inválido! Por favor escolha outro IP.";
    Application->MessageBox(text, Application->Title, MB_OK | MB_ICONERROR);
}

void TfrmVspMain::PortaSerialparateste1Click(TObject*) {
    std::vector<std::string> names;
    // Each of COM1 to COM255 is probed, and only ports that exist are offered; the current
    // TestPort is preselected.
    for (int number = 1; number <= 255; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (PortExists(name))
            names.push_back(name);
    }
    std::string chosen =
        SelectFromList("Selecão de porta serial", "Selecione a porta serial:", names, TestPort);
    // An empty choice saves nothing and reloads the stored settings.
    if (chosen.empty()) {
        ReadSettings();
        return;
    }
    TestPort = chosen;
    WriteSettings();
}

// Discovery events.

void TfrmVspMain::SCTBroadItem(TObject*, const std::string& mac, const std::string& ip,
                               const std::string& owner, const std::string& device, int,
                               bool valid) {
    TListItem* item = lvEquips->AddItem();
    item->SetCaption(mac);
    item->AddSubItem(ip);
    item->AddSubItem(owner);
    item->AddSubItem(device);
    // The port column is filled only when the list has more than four columns. Otherwise the row
    // has three sub-items and SelectedTexts(kVspColumn) returns "" for it.
    if (lvEquips->ColumnCount() > kVspColumn)
        item->AddSubItem(FindVspByIp(ip));
    // Image 0 marks a valid converter, image 1 any other.
    item->SetImageIndex(valid ? 0 : 1);
    // Pending messages are handled so each row appears while discovery is still running.
    Application->ProcessMessages();
}

void TfrmVspMain::SCTProgress(TObject*, int max, int position) {
    Repaint();
    // The progress bar is updated only while the wait window exists, which is during a search.
    if (frmStatus != nullptr) {
        frmStatus->pbStatus->SetMax(max);
        frmStatus->pbStatus->SetPosition(position);
    }
}
