#pragma once
// TfrmVspMain: the configurator's one main window. The list of converters that Sct finds, the
// command buttons on the left, the options menu, the status bar, and the commands behind them:
// rediscovery, configuration, IP change, LED blink, virtual ports, the loopback test, About,
// and the selection mode of the maker's other program. All on the user-interface thread;
// every wait is a pause followed by the processing of pending messages.

#include "configurator/sct/config_ombrel.h"
#include "configurator/sct_wrapper.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPellaxVsp;

class TfrmVspMain : public vsp::vcl::TForm {
public:
    explicit TfrmVspMain(vsp::vcl::TComponent* owner);
    ~TfrmVspMain() override;

    // The list's columns: the caption (the MAC), then the IP, owner, device and virtual port.
    static constexpr int kIpColumn = 1;
    static constexpr int kVspColumn = 4;

    // The caption as designed; FormCreate appends the version, which makes the caption that a
    // second start looks for.
    static constexpr const char* kCaption = "Configurador de Conversor Pellax ";
    static constexpr const char* kVersion = " v2.05";

    vsp::vcl::TPanel* pnlLeft;
    vsp::vcl::TButton* xbtnProcurar;
    vsp::vcl::TButton* xbtnConfigurar;
    vsp::vcl::TButton* xbtnTestar;
    vsp::vcl::TButton* xbtnMudarIp;
    vsp::vcl::TButton* xbtnPiscaLED;
    vsp::vcl::TButton* xbtnVsp;
    vsp::vcl::TButton* xbtnAbout;
    vsp::vcl::TButton* xbtnHelp;
    vsp::vcl::TListView* lvEquips;
    vsp::vcl::TButton* xbtnSelect;
    vsp::vcl::TLabel* lbSelDetails;
    vsp::vcl::TStatusBar* sbStatus;
    vsp::vcl::TImageList* imgEquips;
    vsp::vcl::TMainMenu* mnuMain;
    vsp::vcl::TMenuItem* Opcoes1;
    vsp::vcl::TMenuItem* IPPadro1;
    vsp::vcl::TMenuItem* PortaSerialparateste1;
    TSCT* SCT;

    // The serial port of the loopback test and the default IP (the registry's values).
    std::string TestPort;
    std::string DefaultIp;

    // Published handlers.
    void FormCreate(vsp::vcl::TObject* sender);
    void FormShow(vsp::vcl::TObject* sender);
    void FormClose(vsp::vcl::TObject* sender, vsp::vcl::TCloseAction& action);
    void FormKeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void xbtnProcurarClick(vsp::vcl::TObject* sender);
    void xbtnConfigurarClick(vsp::vcl::TObject* sender);
    void lvEquipsDblClick(vsp::vcl::TObject* sender);
    void lvEquipsKeyDown(vsp::vcl::TObject* sender, WORD& key, vsp::vcl::TShiftState shift);
    void lvEquipsSelectItem(vsp::vcl::TObject* sender, vsp::vcl::TListItem* item, bool selected);
    void xbtnMudarIpClick(vsp::vcl::TObject* sender);
    void xbtnPiscaLEDClick(vsp::vcl::TObject* sender);
    void xbtnVspClick(vsp::vcl::TObject* sender);
    void xbtnTestarClick(vsp::vcl::TObject* sender);
    void xbtnHelpClick(vsp::vcl::TObject* sender);
    void xbtnAboutClick(vsp::vcl::TObject* sender);
    void xbtnSelectClick(vsp::vcl::TObject* sender);
    void IPPadro1Click(vsp::vcl::TObject* sender);
    void PortaSerialparateste1Click(vsp::vcl::TObject* sender);
    void SCTBroadItem(vsp::vcl::TObject* sender, const std::string& mac, const std::string& ip,
                      const std::string& owner, const std::string& device, int id, bool valid);
    void SCTProgress(vsp::vcl::TObject* sender, int max, int position);

    // The wait window (made once) with its text; HideStatus closes and forgets it.
    void ShowStatus(const std::string& text = "Procurando Equipamentos....");
    void HideStatus();

    // Reads a converter's configuration, with the password dialogue, and opens the form.
    void ConfigureConverter(const std::string& ip);
    bool SaveConfig(const std::string& ip, const std::string& loginPassword,
                    const TConfigOmbrel& record);
    // The password dialogue: accepted, accepted with the password to be removed, or cancelled.
    static constexpr int kAccepted = 1;
    static constexpr int kAcceptedRemove = 8;
    static constexpr int kCancelled = 2;
    // What the commands ask when a converter wants its password.
    static constexpr const char* kPasswordCaption = "Senha requerida";
    static constexpr const char* kPasswordPrompt = "Por favor informe a senha do conversor...";
    static constexpr int kPasswordLength = 6;
    int AskPassword(const std::string& caption, const std::string& prompt, int maxLength,
                    std::string& password);
    void ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp);
    // The loopback test's IP change; true when the converter took the new address.
    bool ChangeIpToDefault(const std::string& mac, const std::string& ip,
                           const std::string& defaultIp);
    bool RunTest(vsp::vcl::TLabel* label);

    // The selected row's index in discovery order (-1 for none), and its texts.
    int SelectedIndex();
    std::string SelectedIp();
    std::string SelectedMac();
    // The texts of a column of every selected row, in list order (empty for a missing one).
    std::vector<std::string> SelectedTexts(int column);

    void ReadSettings();
    void WriteSettings();
    // Selection mode's result for the maker's other program.
    void WriteSelectedPorts(const std::string& ports);

    // Step 5 of the start: the port manager on Windows NT 4.0, 2000 and XP, else no virtual
    // ports; false when the program ends.
    bool StartVirtualPorts();
    void StopVirtualPorts();
    // The name of the virtual port whose address is the IP (empty when none or no ports).
    std::string FindVspByIp(const std::string& ip);
    // Runs a call of the port-manager client; an error it raises is shown and ends the
    // program. False when it failed (or there is no client).
    bool RunVspCommand(const std::function<void(TPellaxVsp&)>& run);

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildControls();
    void SetBalloonTips();
    // A command of a button: the button disabled while it runs; without a selected row the
    // command only asks for one.
    void Command(vsp::vcl::TButton* button, bool needsRow, const std::function<void()>& run);
    void Wait(DWORD milliseconds);
    // A converter restarts after its configuration was written and is deaf meanwhile: true
    // once it answers at `ip` again, false when it did not within a bounded number of reads.
    bool WaitForRestart(const std::string& ip);

    // The port-manager client, while the window lives on a system that has virtual ports (a
    // window destroyed without being closed lets go of it as well).
    std::unique_ptr<TPellaxVsp> m_pellaxVsp;
};

extern TfrmVspMain* frmVspMain;

// The texts of the command buttons: caption, balloon title and balloon text.
struct ButtonText {
    const char* name;
    const char* caption;
    const char* title;
    const char* text;
};
extern const ButtonText kButtonTexts[9];
