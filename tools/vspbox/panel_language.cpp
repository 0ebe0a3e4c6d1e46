// The panel's and the wizard's actions, and their help.

#include "tools/vspbox/panel_language.h"

namespace vspbox {

namespace {

using vsp::ui::ScriptLine;
using vsp::ui::ScriptOutcome;
using vsp::ui::ScriptToolkit;

// A panel verb's handler: the place is the panel's (its verbs are taken nowhere else).
template <typename Act> auto AtPanel(Act act) {
    // The handler copies `act`, so it stays valid after AtPanel returns; the language calls it
    // with whichever toolkit the session is at when the line is read.
    return [act](ScriptToolkit& toolkit, const ScriptLine& line) {
        // A toolkit that is not a PanelPlace gives null here, and the verb is refused with that
        // toolkit's own words for a verb it does not take.
        auto* panel = dynamic_cast<PanelPlace*>(&toolkit);
        return panel != nullptr ? act(*panel, line)
                                : ScriptOutcome::Error(toolkit.NotHere(line.Verb(), true));
    };
}

// Both languages are built from this one list of the panel's five verbs; what differs between them
// is the set of places each is given.
std::vector<vsp::ui::ScriptVerb> PanelVerbs() {
    using vsp::ui::kAtPanel;
    using vsp::ui::kRest;
    return {
        {"list", "", 0, kRest, "the applets the library offers (before an applet is open)",
         kAtPanel,
         AtPanel([](PanelPlace& panel, const ScriptLine&) { return panel.ListApplets(); })},
        {"open", "N|NAME", 1, kRest,
         "opens the applet N (from 0) or NAME; the following lines act\n"
         "on its dialogs, and on the panel again once it closes",
         kAtPanel, AtPanel([](PanelPlace& panel, const ScriptLine& line) {
             // Rest(0) hands over everything after the verb, so a NAME of several words ("VAR
             // Ezivoro" in the example) reaches OpenApplet whole.
             return panel.OpenApplet(line.Rest(0));
         })},
        {"rundll", "MODULE,ENTRY", 1, kRest,
         "runs a library's entry as the setup's shortcuts do through\n"
         "rundll32 (before an applet is open): nvlpanel.cpl,PinDemo\n"
         "opens the pin control demo, whose Pin Control opens the I/O\n"
         "demo; the following lines act on their dialogs",
         kAtPanel, AtPanel([](PanelPlace& panel, const ScriptLine& line) {
             // The whole rest goes along, so arguments after MODULE,ENTRY reach the entry as
             // rundll32 would pass them.
             return panel.RunLibraryEntry(line.Rest(0));
         })},
        {"properties", "COMn", 0, kRest,
         "opens the port's properties as the device manager shows them", kAtPanel,
         AtPanel([](PanelPlace& panel, const ScriptLine& line) {
             // Only the first word is taken; with none an empty name is passed, and the session
             // answers it with the words that show how properties is used.
             return panel.ShowProperties(line.Count() > 0 ? line.Word(0) : std::string());
         })},
        {"call", "PROGID MEMBER[.MEMBER...] [ARGS...]", 0, kRest,
         "a script's call of an automation member, as vspbox call makes\n"
         "it; the windows it opens take the following lines and its\n"
         "result is printed: call Ombrel.PortManager Add.Config.Name shows\n"
         "a new port's pages",
         kAtPanel, AtPanel([](PanelPlace& panel, const ScriptLine& line) {
             // The whole rest is passed unsplit: the session itself separates PROGID, the member
             // path and the arguments.
             return panel.CallMember(line.Rest(0));
         })},
    };
}

// Notes shared by the help of both languages, set between each one's heading and its example.
constexpr char kNotes[] =
    "A CONTROL is its id as the window tree shows it (1069) or its caption (Next); a caption\n"
    "matches without its &, a trailing ... or > and a leading < (Next for \"Next >\"); a\n"
    "caption of several words is taken by click only (click Select from the list). Where\n"
    "steps or pages share an id, the control that shows is taken. A question of a\n"
    "device-server exchange is answered by clicking its button (click OK, click Retry). When\n"
    "the input ends with a window still open, the session ends with status 1.\n";

} // namespace

const vsp::ui::ScriptLanguage& PanelLanguage() {
    // Built once, at the first call, and kept for the program's life, so the reference returned
    // stays valid; panel.cpp asks for it more than once.
    static const vsp::ui::ScriptLanguage language(
        vsp::ui::kAtPanel | vsp::ui::kAtDialogs,
        {"Actions, one per line (a line starting with # is a comment):\n", kNotes,
         "Example:\n"
         "  printf 'open VAR Ezivoro\\nclick Add\\nfill 1008 127.0.0.5\\nclick OK\\nkey escape\\n' "
         "|\n"
         "    vspbox panel\n"},
        PanelVerbs());
    return language;
}

const vsp::ui::ScriptLanguage& WizardLanguage() {
    // Same verbs as the panel's, but the only place given is the dialogs'.
    static const vsp::ui::ScriptLanguage language(
        vsp::ui::kAtDialogs,
        {"Actions at the wizard, one per line (a line starting with # is a comment):\n", kNotes,
         "Example:\n"
         "  printf 'click Next\\nclick Back\\nclick Cancel\\n' | vspbox wizard\n"},
        PanelVerbs());
    return language;
}

} // namespace vspbox
