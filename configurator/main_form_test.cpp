// The loopback test: the converter at the default IP with the default configuration, then the
// pattern through it both ways.

#include "configurator/config_texts.h"
#include "configurator/helpers.h"
#include "configurator/main_form.h"
#include "configurator/test_form.h"
#include "configurator/test_ombrel.h"

using namespace vsp::vcl;

namespace {

constexpr DWORD kSettle = 2000;
// Reads of a restarting converter's configuration before it counts as not coming back; each
// read asks a few times, a second apart.
constexpr int kRestartReads = 5;

} // namespace

bool TfrmVspMain::ChangeIpToDefault(const std::string& mac, const std::string& ip,
                                    const std::string& defaultIp) {
    for (;;) {
        SCT->SelectItem(SelectedIndex());
        if (SCT->ChangeIp(mac, ip, defaultIp, ""))
            return true;
        std::string password;
        if (AskPassword(kPasswordCaption, kPasswordPrompt, kPasswordLength, password) == kCancelled)
            return false;
        // Either way the converter loses its password, which the test cannot use.
        TConfigOmbrel record;
        record.Password = password;
        bool read = SCT->GetConfig(ip, record);
        record.Password.clear();
        if (read && SCT->SetConfig(record, ip, password)) {
            Wait(kSettle);
            return SCT->ChangeIp(mac, ip, defaultIp, "");
        }
    }
}

bool TfrmVspMain::WaitForRestart(const std::string& ip) {
    for (int read = 0; read < kRestartReads; ++read) {
        TConfigOmbrel record;
        if (SCT->GetConfig(ip, record))
            return true;
        Application->ProcessMessages();
    }
    return false;
}

bool TfrmVspMain::RunTest(TLabel* label) {
    bool passed = false;
    bool cancelled = false;
    auto finish = [&] {
        if (frmTestOmbrel != nullptr)
            frmTestOmbrel->btnFechar->SetVisible(true);
        Application->ProcessMessages();
        return passed;
    };
    if (TestPort.empty()) {
        ShowMsg("É necessário uma porta serial para realizar o teste", 3);
        return finish();
    }
    label->SetCaption("Configurando ip....");
    SCT->SelectItem(SelectedIndex());
    std::string mac = SelectedMac();
    bool addressed = true;
    if (SelectedIp() != DefaultIp) {
        label->SetCaption("Endereço IP Padrão...");
        addressed = ChangeIpToDefault(mac, SelectedIp(), DefaultIp);
        cancelled = !addressed;
    }
    bool written = false;
    if (addressed) {
        label->SetCaption("Configuração padrão...");
        TConfigOmbrel record = DefaultConfig();
        record.InterCharDelay = 1;
        record.IpAddress = DefaultIp;
        record.MacAddress = mac;
        while (!written && !cancelled) {
            Wait(kSettle);
            written = SCT->SetConfig(record, DefaultIp, "");
            if (written)
                break;
            std::string password;
            if (AskPassword(kPasswordCaption, kPasswordPrompt, kPasswordLength, password) ==
                kCancelled) {
                cancelled = true;
                break;
            }
            record.Password.clear();
            written = SCT->SetConfig(record, DefaultIp, password);
        }
    }
    if (!written) {
        if (cancelled)
            label->SetCaption("Operação Cancelada");
        ShowMsg("Erro ao configurar detalhes", 3);
        return finish();
    }
    // The data port is the restarted converter's only once it answers again: a connection
    // made earlier reaches the run that is ending, or nothing, and the pattern is lost. One
    // that does not come back fails the data test that follows.
    WaitForRestart(DefaultIp);
    TPellaxTestOmbrel test(TestPort, DefaultIp);
    if (!test.Open()) {
        // Without the serial port nothing can be sent: the first direction has failed.
        label->SetCaption("Falha em Serial - TcpIP");
        test.Close();
        return finish();
    }
    label->SetCaption("1) Testando Serial - TcpIP");
    Application->ProcessMessages();
    if (!test.TestSerialToTcp()) {
        label->SetCaption("Falha em Serial - TcpIP");
    } else {
        label->SetCaption("2) Testando TcpIP - Serial");
        Application->ProcessMessages();
        passed = test.TestTcpToSerial();
        label->SetCaption(passed ? "Sucesso" : "Falha em TcpIP - Serial");
    }
    test.Close();
    return finish();
}
