// The configurator's start.

#include "configurator/program.h"

#include "configurator/main_form.h"
#include "configurator/sct_wrapper.h"
#include "platform/ui/window.h"

using namespace vsp::vcl;

bool StartConfigurator() {
    if (FindWindowA(nullptr, kMainCaption) != nullptr)
        return false;
    Application->Title = "Configurador de Conversor Tcp Ip";
    // At every start, so that the component beside this program is the one the class names
    // (a failure shows when the main window first calls the component).
    RegisterSctComponent();
    Application->CreateForm<TfrmVspMain>();
    return !Application->Terminated();
}

int RunConfigurator() {
    if (StartConfigurator())
        Application->Run();
    return 0;
}
