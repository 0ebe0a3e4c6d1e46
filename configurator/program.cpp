// The configurator's start.

#include "configurator/program.h"

#include "configurator/main_form.h"
#include "platform/ui/window.h"

using namespace vsp::vcl;

bool StartConfigurator() {
    if (FindWindowA(nullptr, kMainCaption) != nullptr)
        return false;
    Application->Title = "Configurador de Conversor Tcp Ip";
    Application->CreateForm<TfrmVspMain>();
    return !Application->Terminated();
}

int RunConfigurator() {
    if (StartConfigurator())
        Application->Run();
    return 0;
}
