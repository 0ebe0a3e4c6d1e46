#pragma once
// The actions of a person at `vspbox panel` and `vspbox wizard`: the control panel's own (list,
// open, rundll, properties, call), taken before an applet is open, and the scripted person's
// language at the applets' dialogs (platform/ui/script_language.h); with the help of each.

#include "platform/ui/script_language.h"

#include <string>

namespace vspbox {

// The control panel before an applet is open: what its own verbs do (the session's).
class PanelPlace : public vsp::ui::ScriptToolkit {
public:
    PanelPlace() : ScriptToolkit("vspbox panel", vsp::ui::kAtPanel) {}

    virtual vsp::ui::ScriptOutcome ListApplets() = 0;
    // The applet N (from 0) or NAME.
    virtual vsp::ui::ScriptOutcome OpenApplet(const std::string& which) = 0;
    // "MODULE,ENTRY ARGUMENTS" as rundll32 runs it.
    virtual vsp::ui::ScriptOutcome RunLibraryEntry(const std::string& commandLine) = 0;
    virtual vsp::ui::ScriptOutcome ShowProperties(const std::string& port) = 0;
    // "PROGID MEMBER[.MEMBER...] ARGS...", as a script on this computer calls it.
    virtual vsp::ui::ScriptOutcome CallMember(const std::string& line) = 0;
};

// The panel's language (the panel's verbs and those of the dialogs) and the wizard's (those of
// the dialogs).
const vsp::ui::ScriptLanguage& PanelLanguage();
const vsp::ui::ScriptLanguage& WizardLanguage();

} // namespace vspbox
