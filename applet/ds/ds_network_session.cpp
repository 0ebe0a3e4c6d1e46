// The network exchange's session steps: selection by MAC, MAC-to-IP mapping, status query,
// login and logout, and what Open and Finish do around a job.

#include "applet/common/mac_text.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "devserver/command_port.h"

#include <cstring>

namespace {

// The pause after the 'N' command, before a broadcast-only target is selected again.
constexpr DWORD kLoaderPause = 1000;
// A device server that takes the login but keeps answering "D" ends the job after this many
// logins without a good reply in between.
constexpr int kMaxRelogins = 3;

// What the login failure procedure needs to rebuild the request.
struct FormattedRequest {
    CDSNetworkExchange* exchange;
    LPCSTR format;
};

} // namespace

// The failure procedure of requests that carry the password (SendFormatted).
int LoginFailure(CDSExchange* base, DSRequest* request, void* data) {
    // data is the FormattedRequest that SendFormatted set as failureData, so the procedure can
    // rebuild the request from the format.
    auto* formatted = static_cast<FormattedRequest*>(data);
    CDSNetworkExchange* exchange = formatted->exchange;
    int answer = kAnswerRetry;
    // The request's status picks the question. A refused password asks for one (enter on the first
    // send, wrong on later ones). A serial session in use offers only Close. A time-out goes to
    // the exchange's own failure handling, and anything else asks retry or cancel.
    switch (request->status) {
    case ERROR_ACCESS_DENIED:
        answer = exchange->AskUser(RUNTIME_CLASS(CDSPasswordPageDlg), &exchange->m_password,
                                   request->sendCount == 1 ? IDS_DS_ENTER_PASSWORD
                                                           : IDS_DS_WRONG_PASSWORD,
                                   {kAnswerRetry, kAnswerCancel});
        break;
    case ERROR_SHARING_VIOLATION:
        answer = exchange->AskUser(nullptr, nullptr, IDS_DS_SERIAL_SESSION, {kAnswerClose});
        break;
    case ERROR_TIMEOUT:
        answer = exchange->OnFailure(request);
        break;
    default:
        answer = exchange->AskUser(nullptr, nullptr, IDS_DS_LOGIN_UNEXPECTED,
                                   {kAnswerRetry, kAnswerCancel});
        break;
    }
    // A password the frame cannot carry is asked for again before it is sent.
    while (!exchange->PasswordFits(formatted->format))
        exchange->AskUser(RUNTIME_CLASS(CDSPasswordPageDlg), &exchange->m_password,
                          IDS_DS_WRONG_PASSWORD, {kAnswerRetry, kAnswerCancel});
    // The request is rebuilt with the current password, which the question may have changed. Its
    // sequence suffix is appended again in hex, so sequence 26 gives "|1a"; sequence 0 means no
    // suffix.
    CString text = exchange->FillFormat(formatted->format, FALSE);
    if (request->sequence != 0) {
        CString suffix;
        suffix.Format("|%x", static_cast<unsigned>(request->sequence));
        text += suffix;
    }
    request->bytes.Assign(static_cast<LPCSTR>(text), static_cast<DWORD>(text.GetLength()));
    return answer;
}

// Matches a status reply by the MAC at its start; with MAC-to-IP mapping the sender becomes
// the target. Runs under the exchange's mutex.
BOOL MacMatch(CDSExchange* base, DSRequest* request, CString* text, DWORD senderIp, void* data) {
    auto* exchange = static_cast<CDSNetworkExchange*>(base);
    CString reply = *text;
    // The base match runs on a copy, so a failed match leaves *text unchanged. The reply must hold
    // its letter and at least one more character.
    if (!exchange->CDSExchange::MatchReply(request, &reply, senderIp) || reply.GetLength() < 2)
        return FALSE;
    BYTE target[6];
    BYTE answered[6];
    // The MAC is read from after the reply's first character. A MAC text that does not parse, on
    // either side, counts as no match.
    if (!TextToMac(exchange->m_macText, target) ||
        !TextToMac(static_cast<LPCSTR>(reply) + 1, answered) || CompareMac(target, answered) != 0)
        return FALSE;
    // With mapping on, the answering sender's IP replaces the broadcast target, so later requests
    // go to that IP.
    if ((exchange->GetFlags() & kDSMacMapping) != 0)
        exchange->m_targetIp = senderIp; // m_lock is held by OnReply
    *text = reply;
    return TRUE;
}

CString CDSNetworkExchange::FillFormat(LPCSTR format, BOOL mask) const {
    CString filled;
    // The format's one %s takes the password, or five asterisks for the log and the pages.
    filled.Format(format, mask ? "*****" : static_cast<LPCSTR>(m_password));
    return filled;
}

BOOL CDSNetworkExchange::PasswordFits(LPCSTR format) const {
    // In a format with fields ("A<MAC>/<password>/<IP>") a slash would move the fields.
    return IsFrameSafe(m_password, std::strchr(format, '/') != nullptr ? "/" : nullptr);
}

void CDSNetworkExchange::SendFormatted(LPCSTR format) {
    WaitPending(1);
    while (!PasswordFits(format))
        AskUser(RUNTIME_CLASS(CDSPasswordPageDlg), &m_password, IDS_DS_WRONG_PASSWORD,
                {kAnswerRetry, kAnswerCancel});
    // failureData points at this local, which LoginFailure uses to refill the request after a
    // failure.
    FormattedRequest formatted{this, format};
    DSRequestOptions options;
    options.failure = LoginFailure;
    options.failureData = &formatted;
    options.secret = TRUE;
    CString text = FillFormat(format, FALSE);
    // Only the real text gets the sequence suffix; the masked display text carries none.
    int sequence = AppendSequence(&text);
    CString display = FillFormat(format, TRUE);
    options.displayText = display;
    QueueRequest(sequence, reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(text)),
                 text.GetLength(), 0, nullptr, &options);
    WaitPending(1);
}

void CDSNetworkExchange::Login() {
    SetProgressText(IDS_DS_LOGGING_IN);
    // The session counts as logged in once SendFormatted returns. The entry's session flag then
    // becomes 'T' for TCP access or 'U' for UDP, and its connection flag stays as it is.
    SendFormatted("L%s");
    {
        CDSLock guard(m_lock);
        m_loggedIn = TRUE;
    }
    UpdateEntry(nullptr, IsTcpAccess() ? 'T' : 'U', 0);
}

void CDSNetworkExchange::Logout() {
    SetProgressText(IDS_DS_LOGGING_OUT);
    // The logout goes out without a sequence suffix.
    SendCommand("O", nullptr, nullptr, FALSE);
    CDSLock guard(m_lock);
    m_loggedIn = FALSE;
}

void CDSNetworkExchange::Reboot() {
    CDSExchange::Reboot();
    CDSLock guard(m_lock);
    m_loggedIn = FALSE;
}

void CDSNetworkExchange::SwitchToLoader() {
    SetProgressText(IDS_DS_SWITCHING_TO_LOADER);
    DSRequestOptions options;
    options.errorPage.messageId = IDS_DS_LOADER_FAILED;
    // The loader switch carries a sequence and its own failure message. After the pause, a
    // broadcast-only target is selected by its MAC again.
    SendCommand("N", nullptr, &options, TRUE);
    Pause(kLoaderPause);
    if ((GetFlags() & kDSBroadcast) != 0)
        SelectByMac(0);
}

void CDSNetworkExchange::RebootAndReselect(UINT noReplyMessage) {
    Reboot();
    if ((GetFlags() & kDSBroadcast) != 0)
        SelectByMac(noReplyMessage);
}

void CDSNetworkExchange::SelectByMac(UINT noReplyMessage) {
    SetProgressText(IDS_DS_SELECTING);
    // Selection always goes by broadcast and keeps the current port; the 'W' command carries the
    // MAC text.
    SetTargetAddress(kBroadcastIp, GetTargetPort());
    DSRequestOptions options;
    options.noReplyPage.messageId = noReplyMessage;
    SendCommand("W" + m_macText, nullptr, &options, TRUE);
}

void CDSNetworkExchange::MapMacToIp() {
    SetProgressText(IDS_DS_MAPPING);
    BYTE mac[6];
    if (!TextToMac(m_macText, mac))
        AskUser(nullptr, nullptr, IDS_DS_BAD_MAC, {kAnswerClose});
    // Mapping always uses the UDP socket and the command port, even for TCP access. MacMatch then
    // replaces the broadcast IP with the sender's IP.
    m_current = &m_udp;
    SetTargetAddress(kBroadcastIp, devserver::kCommandPort);
    DSRequestOptions options;
    options.match = MacMatch;
    SendCommand("X", nullptr, &options, TRUE);
}

BOOL CDSNetworkExchange::QueryStatus(DSStatus* status, UINT noReplyMessage, BOOL addSequence,
                                     CString* reply) {
    SetProgressText(IDS_DS_CHECKING_STATUS);
    DSRequestOptions options;
    options.noReplyPage.messageId = noReplyMessage;
    // While the target is still the broadcast address, the reply is matched by MAC and no sequence
    // is sent.
    BOOL byBroadcast = GetTargetIp() == kBroadcastIp;
    if (byBroadcast) {
        options.match = MacMatch;
        addSequence = FALSE;
    }
    CString data;
    SendCommand("X", &data, &options, addSequence);
    // The status reaches the entry whether or not it parsed.
    BOOL parsed = status->Parse(data);
    if (reply != nullptr)
        *reply = data;
    if (m_entry != nullptr)
        UpdateEntry(status, 0, 0);
    return parsed;
}

void CDSNetworkExchange::Open() {
    // Each job starts with a fresh relogin count.
    m_relogins = 0;
    DWORD flags = GetFlags();
    // A broadcast-only target is selected by MAC. A mapped target learns its IP first; with TCP
    // access it then switches to the TCP socket and keeps the learned IP with the port it was
    // given.
    if ((flags & kDSBroadcast) != 0) {
        SelectByMac(0);
    } else if ((flags & kDSMacMapping) != 0) {
        MapMacToIp();
        if (IsTcpAccess()) {
            m_current = &m_tcp;
            SetTargetAddress(GetTargetIp(), m_port);
        }
    }
    if ((GetFlags() & kDSNoStatus) == 0 && m_statusCallback != nullptr) {
        DSStatus status;
        QueryStatus(&status, 0, FALSE);
        // An extstatus of 0 turns asynchronous sending off and sets the fallback flag, which makes
        // Close reboot the device instead of logging out.
        if (status.extstatus == 0) {
            // Old firmware: no sequences, one request at a time, for good.
            ModifyFlags(kDSAsync, kDSSyncFallback);
        }
        m_statusCallback(this, &status, m_statusData);
    }
    // Logs in only when the job asks for it and the session is not already logged in.
    if ((GetFlags() & kDSLogin) != 0 && !IsLoggedIn())
        Login();
    CDSExchange::Open();
}

void CDSNetworkExchange::Finish() {
    CDSExchange::Finish();
    DWORD flags = GetFlags();
    // With TCP access no logout is sent here.
    if ((flags & kDSLogout) != 0 && !IsTcpAccess())
        Logout();
    // After a logout or a reboot, the entry's session flag becomes '*'. Its connection flag also
    // becomes '*' for TCP access or a reboot, and stays as it is after a UDP logout.
    if (m_entry != nullptr && (flags & (kDSReboot | kDSLogout)) != 0)
        UpdateEntry(nullptr, '*', IsTcpAccess() || (flags & kDSReboot) != 0 ? '*' : 0);
}

BOOL CDSNetworkExchange::MatchReply(DSRequest* request, CString* text, DWORD senderIp) {
    // An unsolicited pin report is never a reply.
    if (!text->IsEmpty() && (*text)[0] == 'J')
        return FALSE;
    return CDSExchange::MatchReply(request, text, senderIp);
}

void CDSNetworkExchange::OnRequestSucceeded(DSRequest* request) {
    // Only a good reply to a request that does not carry the password resets the count, so a login
    // that is taken and followed by 'D' again still counts.
    if (request->options.failure != LoginFailure)
        m_relogins = 0;
}

int CDSNetworkExchange::OnFailure(DSRequest* request) {
    if (request->status != ERROR_ACCESS_DENIED)
        return CDSExchange::OnFailure(request);
    // For example, the fourth access denial with no good reply in between exceeds kMaxRelogins (3)
    // and shows the error page with Close only.
    if (++m_relogins > kMaxRelogins) {
        // The login is taken and still refused: nothing a new login would change.
        CString detail = FormatErrorDetail(*request);
        return AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(static_cast<LPCSTR>(detail)),
                       request->options.errorPage.messageId, {kAnswerClose});
    }
    // The session lost its login: log in again with the other requests held back, then send
    // them all again.
    {
        CDSLock guard(m_lock);
        m_loggedIn = FALSE;
    }
    // The pending requests are taken out so the login goes out alone. They are then put back, and
    // all except the failing one are sent again; the failing one is retried through the
    // kAnswerRetry it returns.
    auto held = TakePending();
    Login();
    RestorePending(std::move(held));
    ResendAllExcept(request);
    return kAnswerRetry;
}

void CDSNetworkExchange::UpdateEntry(const DSStatus* status, char session, char connection) {
    if (m_entry == nullptr)
        return;
    struct Update {
        CDSNetworkExchange* exchange;
        const DSStatus* status;
        char session;
        char connection;
        BOOL answeredAtIp;
    } update{this, status, session, connection, GetTargetIp() != kBroadcastIp};
    // The entry belongs to the user-interface thread's lists: change it there.
    CallDialog(
        [](CDSExchangeDlg*, void* argument) {
            auto* change = static_cast<Update*>(argument);
            DSListEntry* entry = change->exchange->m_entry;
            if (change->status != nullptr) {
                entry->status = *change->status;
                if (change->answeredAtIp)
                    entry->respstatus |= kRespAnsweredAtIp;
            }
            // A zero session or connection leaves that flag as it is; the status text and icons
            // are rebuilt in either case.
            if (change->session != 0)
                entry->status.flags[kFlagSession] = change->session;
            if (change->connection != 0)
                entry->status.flags[kFlagConnection] = change->connection;
            entry->BuildStatusText();
        },
        &update);
    Notify();
}

void CDSNetworkExchange::Notify() {
    if (m_notify == nullptr)
        return;
    // The notification is posted rather than called, so it runs later on the user-interface
    // thread.
    PostToDialog(
        [](CDSExchangeDlg*, void* argument) {
            auto* exchange = static_cast<CDSNetworkExchange*>(argument);
            exchange->m_notify(exchange->m_notifyData);
        },
        this);
}
