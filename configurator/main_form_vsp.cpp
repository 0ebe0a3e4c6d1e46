// Virtual ports from the main window.

#include "configurator/main_form.h"

using namespace vsp::vcl;

namespace {

constexpr int kVspColumn = 4;

} // namespace

bool TfrmVspMain::StartVirtualPorts() {
    // The port manager's client is not in this build: the program offers no virtual ports,
    // as on the systems that have none.
    xbtnVsp->SetVisible(false);
    lvEquips->DeleteColumn(kVspColumn);
    return true;
}

void TfrmVspMain::StopVirtualPorts() {}

std::string TfrmVspMain::FindVspByIp(const std::string&) {
    return std::string();
}

void TfrmVspMain::xbtnVspClick(TObject*) {
    Command(xbtnVsp, true, [] {});
}
