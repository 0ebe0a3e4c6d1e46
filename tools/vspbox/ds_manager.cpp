// The device-server manager's commands of `vspbox ds`: discover (the manager's lists as the
// dialog shows them), settings (through the firmware's description file), ip (change of IP
// address by MAC), init, reboot, upgrade (network and serial) and pins (the I/O demo).

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/ds/ds_config.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/ds_upgrade.h"
#include "applet/ds/pin_demo.h"
#include "applet/ds/scoutel_dlg.h"
#include "devserver/command_port.h"
#include "platform/net/announcement.h"
#include "tools/vspbox/ds.h"
#include "tools/vspbox/ds_console.h"
#include "tools/vspbox/printable.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace vspbox {

namespace {

using devserver::kCommandPort;

// Ends any progress line first, so the message starts on a line of its own. The reason is the text
// the console user recorded as its last question, or a cancellation when it recorded none. It
// always returns 1, so a command body can hand the result straight back as its exit status.
int Failed(const ConsoleUser& user) {
    EndProgressLine();
    std::string reason =
        user.LastQuestion().empty() ? "the exchange was cancelled" : user.LastQuestion();
    std::cerr << "vspbox: " << reason << "\n";
    return 1;
}

// The person's answers for a request.
ConsoleAnswers AnswersFor(const DsRequest& request) {
    // Only whether a password was given is carried here, not the password itself. UsePassword puts
    // the password on each exchange, and the console user learns from passwordGiven that the
    // command line already supplied one.
    ConsoleAnswers answers;
    answers.yes = request.yes;
    answers.passwordGiven = request.password.has_value();
    return answers;
}

// Without --password the exchange's password is left as it is, so any prompt for one goes through
// the console user.
void UsePassword(const DsRequest& request, CDSNetworkExchange& exchange) {
    if (request.password)
        exchange.SetPassword(request.password->c_str());
}

// The text after a prefix, line by line.
void PrintLines(std::ostream& out, const std::string& prefix, const std::string& text) {
    // Each line of the text gets the prefix and its own newline, including a last line that had
    // none. Empty text prints nothing, and an empty line in the middle prints the prefix alone.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        out << prefix << line << "\n";
}

// An empty icon name becomes "-". A dimmed icon gets a suffix: "ok" with dimmed set prints "ok
// (dimmed)".
std::string IconText(const char* name, bool dimmed) {
    if (*name == '\0')
        return "-";
    return std::string(name) + (dimmed ? " (dimmed)" : "");
}

// The rows of the current list, in their order, as the dialog shows them.
std::string DescribeList(CScoutelDlg& dialog, bool book) {
    // The book list and the local list are both kept by the dialog. Only the one the request asked
    // for is described.
    CDSListCtrl& list = book ? dialog.BookList() : dialog.LocalList();
    std::ostringstream out;
    // The count in the heading is the list's item count, so it includes rows whose entry turns out
    // to be missing below.
    out << (book ? "Device Servers from the Address Book: " : "Local Device Servers: ")
        << list.GetItemCount() << "\n";
    for (int row = 0; row < list.GetItemCount(); ++row) {
        // A row without an entry is skipped. Because the number printed is the row index plus one,
        // a skipped row leaves a gap in the numbering instead of shifting the rows after it.
        DSListEntry* entry = list.EntryAt(row);
        if (entry == nullptr)
            continue;
        out << row + 1 << ". ";
        // Book rows lead with the address and how it is reached. Local rows lead with the MAC,
        // since those were found by broadcast.
        if (book)
            out << entry->GetIpText().Str() << "  " << entry->GetAccessText().Str();
        else
            out << entry->GetMacText().Str() << "  " << entry->GetIpText().Str();
        if (!entry->GetNameText().IsEmpty())
            out << "  " << Printable(entry->GetNameText().Str());
        // Comments are printed only for address-book entries, quoted.
        if (book && !entry->comment.IsEmpty())
            out << "  \"" << Printable(entry->comment.Str()) << "\"";
        out << "\n";
        // The dimmed state is read from the status icon index alone, at or above
        // kDimmedStatusOffset, and is then applied to all three icons of the row.
        bool dimmed = entry->statusIcon >= kDimmedStatusOffset;
        out << "   icons: status " << IconText(CDSImages::StatusIconName(entry->statusIcon), dimmed)
            << ", connection "
            << IconText(CDSImages::ConnectionIconName(entry->connectionIcon), dimmed)
            << ", session " << IconText(CDSImages::ConnectionIconName(entry->sessionIcon), dimmed)
            << "\n";
        // The status text may span several lines. Line breaks are kept through Printable, and
        // PrintLines indents each line by three spaces under its row.
        PrintLines(out, "   ", Printable(PlainText(entry->statusText.Str()), LineBreaks::Keep));
    }
    // The ICMP note is printed only for the address book, whose entries are probed at their own
    // addresses.
    if (!dialog.Lists().WasIcmpAvailable() && book)
        out << "ICMP echo: unavailable (the host grants no ICMP socket)\n";
    return out.str();
}

// A job that only asks for the status (the session's MAC mapping finds the device first).
class CFindJob : public CConfig {
public:
    // The exchange is assumed to be a CDSNetworkExchange; every use in this file passes one. Only
    // the status is queried, into m_status.
    void Exchange(CConfigExchange* exchange) override {
        static_cast<CDSNetworkExchange*>(exchange)->QueryStatus(&m_status, 0, TRUE);
    }
    // Valid only after a successful exchange; before that it holds whatever DSStatus's default
    // construction gives.
    const DSStatus& Status() const { return m_status; }

private:
    DSStatus m_status;
};

// After an upload that failed once the device server's loader ran: when the device server is
// still in firmware upgrade mode, says so, with the manager's status text, and that a new upload
// starts from there (a reboot keeps it there).
void SayWhereTheUploadLeftIt(DSListEntry entry, const std::string& address) {
    // The entry is taken by value, so the status written into it below changes only this copy,
    // never the caller's list entry.
    CFindJob find;
    CDSNetworkExchange exchange(FALSE, &entry, 0);
    // Nothing is said when the device server cannot be reached or its mode flag is anything other
    // than 'L'. Only that mode gets the extra hint.
    if (!exchange.Exchange(&find) || find.Status().flags[kFlagMode] != 'L')
        return;
    // The fresh status goes into the copy, and the answered-at-IP bit is set, so that
    // BuildStatusText builds the same text the manager would show for a device server answering at
    // its address.
    entry.status = find.Status();
    entry.respstatus |= kRespAnsweredAtIp;
    entry.BuildStatusText();
    std::cerr << "vspbox: the device server was left in its firmware upgrade mode ("
              << Printable(PlainText(entry.statusText.Str()))
              << "); a new upload starts from there: vspbox ds upgrade " << address << " FILE\n";
}

// *ip is written only when parsing succeeds, so on failure the caller's value stays untouched. The
// value is whatever ParseAddress produces.
bool ParseIp(const std::string& text, DWORD* ip) {
    std::uint32_t address = 0;
    if (!vsp::net::ParseAddress(text, &address))
        return false;
    *ip = address;
    return true;
}

// The name of a Windows file without its folder.
std::string FileName(const std::string& path) {
    // Both separators are accepted, so "C:\\fw\\V3-51.sdf" and "fw/V3-51.sdf" both give
    // "V3-51.sdf". A path with no separator is returned whole.
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Firmware version and identification come first, then the description file by its bare name, then
// one line per item in the description's order.
void PrintSettings(CDSConfig& settings) {
    std::cout << "firmware: " << Printable(settings.GetVersion().Str()) << " ("
              << Printable(settings.GetIdentification().Str()) << ")\n"
              << "description: " << Printable(FileName(settings.GetDescriptionFile().Str()))
              << "\n";
    for (const auto& item : settings.GetItems()) {
        // An item without a value is a heading of the description. It is printed in brackets and
        // has no name=value part.
        if (item->GetValue() == nullptr) {
            std::cout << "[" << item->GetDescription().Str() << "]\n";
            continue;
        }
        std::string value = Printable(item->GetValue()->ToString().Str());
        std::string shown = Printable(item->GetDisplayText().Str());
        std::cout << item->GetName().Str() << "=" << value;
        // The display text is added only when it differs from the raw value. A value "1" shown as
        // "on" prints "NAME=1 (on)", while a value shown as itself appears once.
        if (shown != value)
            std::cout << " (" << shown << ")";
        std::cout << "  " << item->GetDescription().Str() << "\n";
    }
}

// Runs a command on the device server at the request's first word: the session around it,
// the entry that reaches it, the person at the console. After an upgrade of an emulated
// device server, its firmware is printed.
int RunOnEntry(Context& context, DsRequest& request,
               const std::function<int(DSListEntry&, ConsoleUser&)>& body, ConsoleAnswers answers) {
    DWORD ip = 0;
    // The first word must be a dotted IP address. Otherwise RefuseWord's status is returned before
    // any session starts.
    if (!ParseIp(request.words[0], &ip))
        return RefuseWord(request, request.words[0], "a dotted IP address");
    // Reachable reports its own failure, so only the exit status is returned here.
    if (!Reachable(context, request, ip))
        return 1;
    // The session is named after the address word and must be Ready before any exchange. Finish is
    // called on every path past this point.
    DsSession session(context, request, request.words[0]);
    if (!session.Ready())
        return 1;
    int result = 0;
    {
        DSListEntry entry = EntryFor(request, ip);
        // The answers learn the target from the entry, so the console user can tell which device
        // server a question is about.
        answers.target = TargetOf(entry);
        ConsoleUser user(answers);
        result = body(entry, user);
    }
    // Only a successful upgrade against an emulated device server prints the firmware the emulator
    // now reports. A real device server prints nothing more.
    if (result == 0 && request.verb == "upgrade" && session.Emulator() != nullptr)
        std::cout << "firmware: " << session.Emulator()->Snapshot().firmware << "\n";
    // A failed Finish turns any result into 1, including a success of the body.
    return session.Finish() ? result : 1;
}

int RunOnEntry(Context& context, DsRequest& request,
               const std::function<int(DSListEntry&, ConsoleUser&)>& body) {
    // The default answers come from the request alone. RunUpgrade uses the other overload to add
    // the firmware path.
    return RunOnEntry(context, request, body, AnswersFor(request));
}

// The addresses of the device servers on the local segment that answer a discovery for `mac`,
// found as the manager finds them (its empty-list message held back: none found is no fault
// here).
std::vector<DWORD> AddressesAnsweringFor(const BYTE mac[6]) {
    // The addresses are filled in by the callback while the manager's dialog is up, and are read
    // only after the dialog has closed.
    std::vector<DWORD> addresses;
    ScoutelTuning& tuning = ScoutelSettings().Values();
    // std::exchange turns the empty-list warning off and keeps the previous value, which is put
    // back after the dialog has closed. The user's tuning is therefore unchanged once this
    // returns.
    int suppressed = std::exchange(tuning.dontShowLocalServersEmptyWarning, 1);
    {
        ConsoleAnswers answers;
        // The callback runs while the manager is open. It reads the local list straight from the
        // dialog, found through its permanent window handle, and does nothing if that window is
        // not a CScoutelDlg.
        answers.onManager = [&](vsp::ui::UserSession& manager) {
            auto* dialog = dynamic_cast<CScoutelDlg*>(CWnd::FromHandlePermanent(manager.Window()));
            if (dialog == nullptr)
                return;
            CDSListCtrl& list = dialog->LocalList();
            for (int row = 0; row < list.GetItemCount(); ++row) {
                DSListEntry* entry = list.EntryAt(row);
                // CompareMac returns 0 for equal addresses. Every row with that MAC adds its IP,
                // so two device servers sharing a MAC give two entries.
                if (entry != nullptr && CompareMac(entry->status.ethernet, mac) == 0)
                    addresses.push_back(entry->ip);
            }
        };
        ConsoleUser user(answers);
        CScoutelDlg dialog;
        // The manager opens on a refresh of the local segment, so DoModal itself runs the
        // broadcast discovery.
        dialog.SetInitialAccessMode(kRefreshLocalSegment);
        dialog.DoModal();
    }
    tuning.dontShowLocalServersEmptyWarning = suppressed;
    return addresses;
}

} // namespace

int RunDiscover(Context& context, DsRequest& request) {
    // Discovery targets no single device server, so the session gets an empty name.
    DsSession session(context, request, "");
    if (!session.Ready())
        return 1;
    // These are filled by the callback while the dialog is open and are used after it closes. If
    // the callback never finds the dialog, the listing stays empty and both flags stay false.
    std::string listing;
    bool noneFound = false;
    bool portBusy = false;
    int result = 0;
    {
        ConsoleAnswers answers = AnswersFor(request);
        answers.onManager = [&](vsp::ui::UserSession& manager) {
            auto* dialog = dynamic_cast<CScoutelDlg*>(CWnd::FromHandlePermanent(manager.Window()));
            if (dialog != nullptr) {
                listing = DescribeList(*dialog, request.book);
                // Emptiness is read from the local list even in book mode. It is used below only
                // when the book was not requested.
                noneFound = dialog->LocalList().GetItemCount() == 0;
                // A busy broadcast port matters only for a local-segment search. It makes the exit
                // status 1 below, even though the listing is still printed.
                portBusy = !request.book && dialog->Lists().WasBroadcastPortBusy();
            }
        };
        ConsoleUser user(answers);
        CScoutelDlg dialog;
        dialog.SetInitialAccessMode(request.book ? kRefreshAddressBook : kRefreshLocalSegment);
        // DoModal returns -1 only when the dialog could not be created. A dialog that was shown
        // and cancelled is not treated as a failure here.
        if (dialog.DoModal() == -1) {
            std::cerr << "vspbox: the device-server manager could not be shown\n";
            result = 1;
        }
    }
    // The listing is printed even after a failure, so any partial result is still shown.
    std::cout << listing;
    // The message said the broadcast could not be sent as it should: the list is no answer.
    if (portBusy)
        result = 1;
    // The loopback hint is printed only when a local search in loopback mode found nothing. It
    // goes to standard error and does not change the exit status.
    if (noneFound && !request.book && context.networkMode == vsp::net::Mode::Loopback)
        std::cerr << "vspbox: in loopback mode the device servers are the emulated ones running "
                     "on this computer: a broadcast reaches every dsemu program that announced "
                     "itself in "
                  << vsp::net::AnnouncementFolder().string()
                  << " (start one with: dsemu --ip 127.0.0.9), and the addresses given with "
                     "--broadcast-to IP\n";
    // A failed Finish makes the exit status 1 whatever happened before.
    return session.Finish() ? result : 1;
}

int RunSettings(Context& context, DsRequest& request) {
    // The whole description-driven set of settings is read first, with login, even when the
    // command will write. Values to write are then set on that same CDSConfig.
    return RunOnEntry(context, request, [&](DSListEntry& entry, ConsoleUser& user) {
        CDSConfig settings;
        CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
        UsePassword(request, exchange);
        exchange.SetStatusCallback(SettingsReadCheck, nullptr);
        if (!exchange.Exchange(&settings))
            return Failed(user);
        // With the IP as the only word, the settings are printed and nothing is written.
        if (request.words.size() == 1) {
            PrintSettings(settings);
            return 0;
        }
        for (std::size_t index = 1; index < request.words.size(); ++index) {
            const std::string& assignment = request.words[index];
            // The split is at the first '=': "DN=lab" gives name "DN" and value "lab", and
            // "XX=a=b" gives value "a=b".
            std::size_t equals = assignment.find('=');
            std::string name = assignment.substr(0, equals);
            std::string value = assignment.substr(equals + 1);
            CConfigItem* item = settings.FindItem(name.c_str());
            // A name not in the description, or a heading without a value, ends the command with 2
            // before anything is written. Any earlier assignments are dropped with it.
            if (item == nullptr || item->GetValue() == nullptr) {
                std::cerr << "vspbox: " << Printable(name)
                          << " is not a setting of this device server\n";
                return 2;
            }
            // FromString decides what the setting accepts. A refused value also ends with 2 and
            // nothing written.
            if (!item->GetValue()->FromString(value.c_str())) {
                std::cerr << "vspbox: \"" << Printable(value) << "\" is no value of "
                          << Printable(name) << "\n";
                return 2;
            }
            // Marking the item as modified makes the storing exchange below write it. Items not
            // named on the command line stay unmarked.
            item->SetModified(TRUE);
        }
        // The reboot flag is added only when request.reboot is set (cleared by --no-reboot).
        if (request.reboot)
            exchange.ModifyFlags(0, kDSReboot);
        // The same exchange, still logged in and addressed as for the read, is switched to
        // storing, and its status check is swapped for the write check.
        exchange.SetStoring(TRUE);
        exchange.SetStatusCallback(SettingsWriteCheck, nullptr);
        if (!exchange.Exchange(&settings))
            return Failed(user);
        std::cout << "written" << (request.reboot ? ", the device server restarts" : "") << "\n";
        return 0;
    });
}

int RunChangeIp(Context& context, DsRequest& request) {
    BYTE mac[6];
    DWORD newIp = 0;
    // The MAC is given in the manager's dotted form, as 0.1.2.3.4.5.
    if (!TextToMac(request.words[0].c_str(), mac))
        return RefuseWord(request, request.words[0], "a MAC address (0.1.2.3.4.5)");
    if (!ParseIp(request.words[1], &newIp))
        return RefuseWord(request, request.words[1], "a dotted IP address");
    // In loopback mode the device server is found at its new address by broadcast too.
    request.broadcastTargets.push_back(newIp);
    // With --dsemu the session starts the emulator at --dsemu-ip. Otherwise it is named with an
    // empty string, since no device address is known yet.
    DsSession session(context, request, request.dsemu ? request.dsemuIp : std::string());
    if (!session.Ready())
        return 1;
    // A MAC is one device server's: when several answer for it, whichever answers first would
    // take the address.
    std::vector<DWORD> answering = AddressesAnsweringFor(mac);
    // The refusal happens before any exchange, so no device server's address changes. The exit
    // status is 1 whatever Finish returns.
    if (answering.size() > 1) {
        std::cerr << "vspbox: " << answering.size() << " device servers answer for MAC "
                  << MacToText(mac).Str() << " (at";
        for (DWORD address : answering)
            std::cerr << " " << IpToText(address);
        std::cerr << "): no address was changed; give each device server a MAC of its own\n";
        session.Finish();
        return 1;
    }
    int result = 0;
    {
        ConsoleAnswers answers = AnswersFor(request);
        answers.newIp = newIp;
        ConsoleUser user(answers);
        // The MAC text is kept because both the change and the later search address the device
        // server by it.
        CString macText = MacToText(mac);
        {
            // Addressed at its own IP, so the password is not broadcast: the one address that
            // answered for the MAC above, else found by its MAC now.
            const bool found = answering.size() == 1;
            // With exactly one answer the exchange goes to that address. With none, the broadcast
            // address and the MAC mapping flag let the exchange find the device server by its MAC.
            CDSNetworkExchange exchange(TRUE, found ? answering[0] : kBroadcastIp, 0, kCommandPort);
            exchange.SetMacText(macText);
            if (!found)
                exchange.ModifyFlags(0, kDSMacMapping);
            UsePassword(request, exchange);
            exchange.GetDialog().SetCaption(LoadDSString(IDS_DS_CHANGING_IP));
            exchange.SetStatusCallback(ChangeIpStatusCheck, nullptr);
            // The job carries the MAC. The new IP reaches the exchange only through the console
            // user's newIp answer set above.
            CChangeIpJob job(0, mac);
            if (!exchange.Exchange(&job))
                result = Failed(user);
        }
        // After a successful change, a fresh broadcast with MAC mapping looks for the device
        // server again, to see where it now answers.
        if (result == 0) {
            CDSNetworkExchange finder(FALSE, kBroadcastIp, 0, kCommandPort);
            finder.SetMacText(macText);
            finder.ModifyFlags(0, kDSMacMapping);
            CFindJob find;
            if (!finder.Exchange(&find)) {
                std::cerr << "vspbox: "
                          << PlainText(LoadDSString(IDS_DS_LOST_AFTER_CHANGE_IP).Str()) << "\n";
                result = 1;
            } else {
                // The address it answers at is always printed. If it differs from the one asked
                // for, the exit status is 1, so "answers at" the old address counts as a failure.
                std::cout << macText.Str() << " answers at " << IpToText(finder.GetTargetIp())
                          << "\n";
                if (finder.GetTargetIp() != newIp)
                    result = 1;
            }
        }
    }
    // As elsewhere, a failed Finish makes the exit status 1.
    return session.Finish() ? result : 1;
}

int RunInitialize(Context& context, DsRequest& request) {
    return RunOnEntry(context, request, [&](DSListEntry& entry, ConsoleUser& user) {
        // Factory initialization is refused for any access other than UDP, with the manager's own
        // message, before any exchange or login.
        if (entry.access != kAccessUdp) {
            std::cerr << "vspbox: " << PlainText(LoadDSString(IDS_DS_INIT_NOT_ALLOWED).Str())
                      << "\n";
            return 1;
        }
        // Login is required and InitializeStatusCheck watches the exchange's status. The job does
        // the work.
        CDSNetworkExchange exchange(TRUE, &entry, kDSLogin);
        UsePassword(request, exchange);
        exchange.SetStatusCallback(InitializeStatusCheck, nullptr);
        CInitializeJob job;
        if (!exchange.Exchange(&job))
            return Failed(user);
        std::cout << "initialized\n";
        return 0;
    });
}

int RunReboot(Context& context, DsRequest& request) {
    return RunOnEntry(context, request, [&](DSListEntry& entry, ConsoleUser& user) {
        // No job is passed: the login and reboot flags alone make the exchange restart the device
        // server.
        CDSNetworkExchange exchange(TRUE, &entry, kDSLogin | kDSReboot);
        UsePassword(request, exchange);
        if (!exchange.Exchange(nullptr))
            return Failed(user);
        std::cout << "rebooted\n";
        return 0;
    });
}

int RunUpgrade(Context& context, DsRequest& request) {
    ConsoleAnswers answers = AnswersFor(request);
    // The firmware path is made absolute before the session starts, and it is carried in the
    // answers given to RunOnEntry's second overload.
    answers.firmwarePath = std::filesystem::absolute(request.words[1]).string();
    return RunOnEntry(
        context, request,
        [&](DSListEntry& entry, ConsoleUser& user) {
            CDSNetworkExchange exchange(TRUE, &entry, 0);
            exchange.ModifyFlags(kDSAsync, 0);
            UsePassword(request, exchange);
            exchange.GetDialog().SetCaption(LoadDSString(IDS_DS_UPGRADING));
            CNetworkUpgradeJob job;
            // The status check receives the job's normal-firmware field as its context, so the
            // check can record into the job as the upload goes.
            exchange.SetStatusCallback(UpgradeStatusCheck, &job.m_normalFirmware);
            // The progress bar follows the exchange for as long as it is in scope, that is, for
            // the whole upload.
            ProgressBar progress(&exchange);
            if (exchange.Exchange(&job))
                return 0;
            // Failed reports the reason. Its return value is not used because 1 is returned after
            // the extra hint below.
            Failed(user);
            // The hint about firmware upgrade mode is given only when the upload got as far as the
            // loader. It queries the device server again through a copy of the entry.
            if (job.m_loaderReached)
                SayWhereTheUploadLeftIt(entry, request.words[0]);
            return 1;
        },
        answers);
}

int RunSerialUpgrade(Context& context, DsRequest& request) {
    // The first word is the COM name, not an IP address, so RunOnEntry and its IP parsing are not
    // used here.
    const std::string& port = request.words[0];
    std::string file = std::filesystem::absolute(request.words[1]).string();
    DsSession session(context, request, request.dsemu ? request.dsemuIp : std::string());
    if (!session.Ready())
        return 1;
    // The emulator is powered up with its setup button held, which starts it in its loader and
    // ready to take the serial upload.
    if (session.Emulator() != nullptr)
        session.Emulator()->PowerUpWithSetupButton();
    int result = 0;
    {
        ConsoleAnswers answers = AnswersFor(request);
        answers.firmwarePath = file;
        ConsoleUser user(answers);
        CDSSerialExchange exchange(TRUE, port.c_str(), kDSLogin);
        // A port that could not be opened ends with the manager's busy-port message. The session
        // is still finished, and the exit status is 1 regardless.
        if (!exchange.IsPortOpen()) {
            std::cerr << "vspbox: " << PlainText(LoadDSString(IDS_DS_SERIAL_PORT_BUSY).Str())
                      << "\n";
            session.Finish();
            return 1;
        }
        exchange.GetDialog().SetCaption(LoadDSString(IDS_DS_UPGRADING));
        CSerialUpgradeJob job;
        ProgressBar progress(&exchange);
        if (!exchange.Exchange(&job))
            result = Failed(user);
    }
    if (result == 0 && session.Emulator() != nullptr) {
        dsemu::State state = session.Emulator()->Snapshot();
        // The size printed is that of the last image the emulator holds, or 0 when it holds none.
        std::size_t size = state.firmwareImages.empty() ? 0 : state.firmwareImages.back().size();
        std::cout << "the device server took " << size << " bytes; firmware: " << state.firmware
                  << "\n";
    }
    return session.Finish() ? result : 1;
}

int RunPins(Context& context, DsRequest& request) {
    CPinJob job;
    // Pin words are checked before any session starts, so a bad word exits with 2 without touching
    // the device server.
    for (std::size_t index = 1; index < request.words.size(); ++index) {
        const std::string& assignment = request.words[index];
        std::size_t equals = assignment.find('=');
        std::string pin = assignment.substr(0, equals);
        std::string level = assignment.substr(equals + 1);
        // Outputs 0, 1 and 3 map to slots 0, 1 and 2. For "3=1", slot is 2 and m_outputs[2]
        // becomes 1, while "2=1" is refused.
        int slot = pin == "0" ? 0 : pin == "1" ? 1 : pin == "3" ? 2 : -1;
        if (slot < 0 || (level != "0" && level != "1")) {
            std::cerr << "vspbox: the outputs are the pins 0, 1 and 3, each 0 (LO) or 1 (HI)\n";
            return 2;
        }
        // Only "0" and "1" get past the check above, so each slot ends up 0 or 1. Pins not named
        // keep the job's default.
        job.m_outputs[slot] = level == "1" ? 1 : 0;
    }
    return RunOnEntry(context, request, [&](DSListEntry& entry, ConsoleUser& user) {
        // Login and raw names are set, and the settings read check watches the status while the
        // job sets the outputs and reads the pins.
        CDSNetworkExchange exchange(FALSE, &entry, kDSLogin | kDSRawNames);
        exchange.ModifyFlags(kDSAsync, 0);
        UsePassword(request, exchange);
        exchange.SetStatusCallback(SettingsReadCheck, nullptr);
        if (!exchange.Exchange(&job))
            return Failed(user);
        // All four pins PG0 to PG3 are printed. A state other than 0 or 1 is shown as "?".
        for (int pin = 0; pin < 4; ++pin) {
            int state = job.m_states[pin];
            std::cout << "PG" << pin << "="
                      << (state == 0   ? "LO"
                          : state == 1 ? "HI"
                                       : "?")
                      << "\n";
        }
        // As the demo does when it closes: the device server restarts.
        exchange.SetFlags(kDSReboot);
        exchange.SetStatusCallback(nullptr, nullptr);
        exchange.Exchange(nullptr);
        return 0;
    });
}

} // namespace vspbox
