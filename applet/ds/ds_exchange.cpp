/*
 * Runs a device-server conversation on a worker thread while a modal progress dialog runs on the
 * caller's thread. Exchange creates three events (reply, dialog, abort), runs the dialog, and
 * after it closes sets the abort, joins the worker and empties the queue. The job queues requests
 * in m_pending under m_lock; OnReply attaches matching replies through MatchLocked, and the
 * worker's WaitPending and ProcessReplies turn replies and timeouts into results, failure pages,
 * retries and log lines. Asynchronous sessions tag requests with a "|hex" sequence suffix.
 */
#include "applet/ds/ds_exchange.h"

#include "applet/common/value_conversion.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/file_api.h"
#include "platform/win32/sync.h"
#include "platform/win32/threads.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <utility>

IMPLEMENT_DYNAMIC(CDSExchange, CConfigExchange)

namespace {

constexpr int kReplyEvent = 0;
constexpr int kDialogEvent = 1;
constexpr int kAbortEvent = 2;
constexpr DWORD kRebootPause = 1500;
constexpr int kRequestTextLimit = 64;

// The Win32 code of a reply's status letter.
DWORD CodeOfLetter(char letter) {
    // The letter is compared in either case; any other character, a digit included, is a general
    // failure.
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'A':
        return ERROR_SUCCESS;
    case 'C':
        return ERROR_INVALID_PARAMETER;
    case 'D':
        return ERROR_ACCESS_DENIED;
    case 'F':
        return ERROR_INVALID_DATA;
    case 'R':
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// The sequence suffix of a reply: the last "|" followed by 1 to 8 hexadecimal digits up to
// the end. Returns its position (-1 when there is none) and the number.
int FindSequenceSuffix(const CString& text, unsigned* sequence) {
    // Example: "A12|1f" gives 31 at position 3; "A|", "A|xyz" and a suffix of nine digits give -1,
    // and the bar then stays part of the text.
    int bar = text.ReverseFind('|');
    if (bar < 0)
        return -1;
    int digits = text.GetLength() - bar - 1;
    if (digits < 1 || digits > 8)
        return -1;
    unsigned value = 0;
    for (int index = bar + 1; index < text.GetLength(); ++index) {
        char character = text[index];
        if (!std::isxdigit(static_cast<unsigned char>(character)))
            return -1;
        value =
            value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(character))
                                                   ? character - '0'
                                                   : std::tolower(character) - 'a' + 10);
    }
    *sequence = value;
    return bar;
}

// The reply's data (without the letter) into the request's output, by its type word; FALSE,
// with the output unchanged, when the text does not read as that type.
BOOL StoreOutput(DSRequest* request, const CString& reply) {
    if (request->output == nullptr || request->outputType == 0)
        return TRUE;
    // The status letter is dropped: "A1.23" stores "1.23".
    CString data = reply.Mid(1);
    if (CfgTypeCode(request->outputType) == CFG_STRING) {
        *static_cast<CString*>(request->output) = data;
        return TRUE;
    }
    return ValueFromText(data, request->output, request->outputType);
}

unsigned RandomStart() {
    std::random_device source;
    // The counter starts between 1 and 256.
    return source() % 256 + 1;
}

} // namespace

CDSExchange::CDSExchange(BOOL store, DWORD flags, UINT noReplyMessage)
    : CConfigExchange(store, TRUE), m_flags(flags), m_defaultNoReplyMessage(noReplyMessage),
      m_dialog(std::make_unique<CDSExchangeDlg>(this)), m_sequence(RandomStart()) {
    InitializeCriticalSection(&m_lock);
}

CDSExchange::~CDSExchange() {
    JoinWorker();
    DeleteCriticalSection(&m_lock);
}

void CDSExchange::ModifyFlags(DWORD remove, DWORD add) {
    // On failure compare_exchange_weak reloads flags with the value another thread left, so the
    // loop retries on it and no concurrent change is lost.
    DWORD flags = m_flags.load();
    while (!m_flags.compare_exchange_weak(flags, (flags & ~remove) | add)) {
    }
}

int CDSExchange::NextSequence() {
    // Sequences stay within 31 bits and skip 0, which MatchReply uses for a reply without a
    // suffix: when the counter reaches 0x80000000 the masked 0 is dropped and 1 is taken.
    unsigned sequence = m_sequence.fetch_add(1) & 0x7FFFFFFF;
    if (sequence == 0)
        sequence = m_sequence.fetch_add(1) & 0x7FFFFFFF;
    return static_cast<int>(sequence);
}

int CDSExchange::AppendSequence(CString* text) {
    // Only asynchronous sessions add a suffix; synchronous ones get sequence 0 and match a reply
    // without one.
    if (!IsAsync())
        return 0;
    int sequence = NextSequence();
    CString suffix;
    suffix.Format("|%x", static_cast<unsigned>(sequence));
    *text += suffix;
    return sequence;
}

DWORD CDSExchange::ExchangeTimeout() const {
    // The settings are read on each call, with a floor of 10 milliseconds here and of one try
    // below.
    return std::max<DWORD>(ScoutelSettings().Values().exchangeTimeout, 10);
}

int CDSExchange::RetryCount() const {
    return std::max(ScoutelSettings().Values().exchangeRetryCount, 1);
}

BOOL CDSExchange::Exchange(CConfig* job) {
    // Fresh events for each run; the reply and dialog events reset themselves when a wait takes
    // them.
    m_events[kReplyEvent] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_events[kDialogEvent] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The abort stays set once the dialog has closed, so that every later wait sees it.
    m_events[kAbortEvent] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_aborted = false;
    m_log.Empty();
    m_job = job;

    INT_PTR result = m_dialog->DoModal();

    m_aborted = true;
    SetEvent(m_events[kAbortEvent]);
    // Every wait of the worker sees the abort within one ExchangeTimeout, so it ends by itself;
    // it is never killed.
    JoinWorker();
    {
        CDSLock guard(m_lock);
        m_pending.clear();
    }
    for (HANDLE& event : m_events) {
        CloseHandle(event);
        event = nullptr;
    }
    m_job = nullptr;
    // Only a dialog ended with 1 counts as success; the worker posts 2 for a failed or cancelled
    // run.
    return result == 1;
}

void CDSExchange::StartWorker() {
    // Joining first keeps at most one worker thread handle per exchange.
    JoinWorker();
    m_worker = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
    // Without a worker the run ends as a cancelled one.
    if (m_worker == nullptr)
        m_dialog->PostEnd(2);
}

void CDSExchange::JoinWorker() {
    if (m_worker == nullptr)
        return;
    WaitForSingleObject(m_worker, INFINITE);
    CloseHandle(m_worker);
    m_worker = nullptr;
}

DWORD CDSExchange::WorkerThread(LPVOID exchange) {
    auto* self = static_cast<CDSExchange*>(exchange);
    self->RunWorker(self->m_job);
    return 0;
}

void CDSExchange::RunWorker(CConfig* job) {
    // 1 is posted only when the job, its last replies and Finish all got through; any caught
    // exception ends the run with 2.
    INT_PTR result = 1;
    try {
        Open();
        if (job != nullptr)
            job->Exchange(this);
        // Requests still in flight when the job returns are awaited before Finish.
        WaitPending(1);
        Finish();
    } catch (const CException&) {
        result = 2;
    } catch (const std::exception&) {
        // Nothing else may end the worker: the run fails as if it were cancelled.
        result = 2;
    }
    {
        // Requests left over by a failure are dropped before the result is posted.
        CDSLock guard(m_lock);
        m_pending.clear();
    }
    m_dialog->PostEnd(result);
}

void CDSExchange::Open() {
    SetProgressText(IDS_DS_PLEASE_WAIT);
}

void CDSExchange::Finish() {
    if ((GetFlags() & kDSReboot) != 0)
        Reboot();
}

void CDSExchange::Initialize() {
    SetProgressText(IDS_DS_INITIALIZING);
    SendCommand("I", nullptr, nullptr, FALSE);
}

void CDSExchange::Reboot() {
    // Writes still in flight would be lost with the restart.
    WaitPending(1);
    SetProgressText(IDS_DS_REBOOTING);
    // The "E" is sent raw, without a queued request, so no reply is awaited; the pause then gives
    // the restart time while still watching the abort.
    SendRaw(reinterpret_cast<const BYTE*>("E"), 1);
    Pause(kRebootPause);
}

void CDSExchange::Pause(DWORD milliseconds) {
    CheckAbort();
    // The reply event is left out, so a reply neither shortens the pause nor is used up by it.
    WaitForEvents(milliseconds, false);
    CheckAbort();
}

void CDSExchange::CheckAbort() {
    if (m_aborted.load())
        Fail();
}

int CDSExchange::WaitForEvents(DWORD milliseconds, bool includeReply) {
    // The abort first, so that a closed dialog wins over a reply in the same instant.
    HANDLE events[3] = {m_events[kAbortEvent], m_events[kDialogEvent], m_events[kReplyEvent]};
    DWORD result = WaitForMultipleObjects(includeReply ? 3 : 2, events, FALSE, milliseconds);
    // Returns 0 for abort, 1 for dialog, 2 for reply and -1 for a timeout or a failed wait.
    return result < 3 ? static_cast<int>(result) : -1;
}

void CDSExchange::Wait() {
    CheckAbort();
    // A timeout is no error here; ProcessReplies decides from the send times what has expired.
    WaitForEvents(ExchangeTimeout(), true);
    CheckAbort();
}

void CDSExchange::Signal(int index) {
    // Only the reply and dialog events can be set this way; the abort is set only once the dialog
    // has closed.
    if (index >= 0 && index < 2 && m_events[index] != nullptr)
        SetEvent(m_events[index]);
}

void CDSExchange::WaitForDialogCall() {
    HANDLE events[2] = {m_events[kAbortEvent], m_events[kDialogEvent]};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
    CheckAbort();
}

int CDSExchange::PendingCount() {
    CDSLock guard(m_lock);
    return static_cast<int>(m_pending.size());
}

void CDSExchange::SendCommand(LPCSTR text, CString* output, const DSRequestOptions* options,
                              BOOL addSequence) {
    // The first wait drains the queue so the command goes out alone; the second waits for its own
    // reply, so the output is filled when the call returns.
    WaitPending(1);
    CString command(text);
    int sequence = addSequence ? AppendSequence(&command) : 0;
    QueueRequest(sequence, reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(command)),
                 command.GetLength(), output != nullptr ? CFG_STRING : 0, output, options);
    WaitPending(1);
}

void CDSExchange::QueueRequest(int sequence, const BYTE* bytes, int length, CfgType type,
                               void* output, const DSRequestOptions* options) {
    // Blocks while m_batchSize or more requests are in flight: with a batch of 4, a fifth request
    // waits until one finishes.
    WaitPending(std::max(m_batchSize, 1));
    auto request = std::make_unique<DSRequest>();
    request->sequence = sequence;
    request->bytes.Assign(bytes, static_cast<DWORD>(length));
    request->outputType = type;
    request->output = output;
    if (options != nullptr)
        request->options = *options;
    // Requests without their own pages fall back to the error dialog and the exchange's default
    // no-reply message.
    if (request->options.errorPage.pageClass == nullptr)
        request->options.errorPage.pageClass = RUNTIME_CLASS(CDSErrorDlg);
    if (request->options.noReplyPage.messageId == 0)
        request->options.noReplyPage.messageId = m_defaultNoReplyMessage;
    // Example: the secret bytes "PWabc" without display text show as "P*****"; an empty secret
    // shows "*****".
    if (request->options.secret) {
        // A secret request shows the text its maker masked, or its command letter only.
        request->requestText =
            request->options.displayText != nullptr
                ? CString(request->options.displayText)
                : CString(reinterpret_cast<const char*>(bytes), length > 0 ? 1 : 0) + "*****";
        request->options.displayText = nullptr;
    } else {
        int printable = 0;
        // Other text is cut at the first control or non-ASCII byte and after 64 characters.
        while (printable < length && printable < kRequestTextLimit && bytes[printable] >= 0x20 &&
               bytes[printable] < 0x7F)
            ++printable;
        request->requestText = CString(reinterpret_cast<const char*>(bytes), printable);
    }
    DSRequest* queued = request.get();
    {
        CDSLock guard(m_lock);
        m_pending.push_back(std::move(request));
    }
    Resend(queued);
    // A synchronous session waits here until the queue is empty, its own reply included.
    if (!IsAsync())
        WaitPending(1);
}

void CDSExchange::Resend(DSRequest* request) {
    {
        CDSLock guard(m_lock);
        // Clearing under the lock drops any reply matched to an earlier send, so only a reply
        // after this send is taken.
        request->replyText.Empty();
        request->replyLength = 0;
    }
    request->sendCount++;
    SendRaw(request->bytes.Data(), static_cast<int>(request->bytes.Length()));
    // Stamped once the bytes are out: a connect made for the send does not eat its time.
    request->lastSend = GetTickCount();
}

void CDSExchange::WaitPending(int count) {
    // WaitPending(1) returns only with an empty queue.
    while (PendingCount() >= count) {
        Wait();
        ProcessReplies();
    }
}

void CDSExchange::RemoveRequest(DSRequest* request) {
    CDSLock guard(m_lock);
    m_pending.remove_if(
        [request](const std::unique_ptr<DSRequest>& pending) { return pending.get() == request; });
}

int CDSExchange::CallFailure(DSRequest* request) {
    if (request->options.failure != nullptr)
        return request->options.failure(this, request, request->options.failureData);
    return OnFailure(request);
}

// Example: a secret reply "Aabc" is logged as "A*****"; a one-letter reply is logged whole.
CString CDSExchange::ShownReply(const DSRequest& request, const CString& reply) {
    // A secret request's reply shows its letter only.
    if (!request.options.secret || reply.GetLength() <= 1)
        return reply;
    return reply.Left(1) + "*****";
}

void CDSExchange::CompleteRequest(DSRequest* request) {
    CString reply;
    {
        CDSLock guard(m_lock);
        reply = request->replyText;
    }
    // Each finished request adds one log line: its shown text, a space and its shown reply.
    m_log += request->requestText + " " + ShownReply(*request, reply) + "\n";
}

void CDSExchange::ProcessReplies() {
    bool pageShown = false;
    DWORD now = GetTickCount();
    DWORD timeout = ExchangeTimeout();
    int retries = RetryCount();
    // Requests are visited in list order by position; a failure procedure may take the list
    // apart and put it back (a re-login), so each step finds its place again.
    for (std::size_t position = 0;;) {
        DSRequest* request = nullptr;
        CString reply;
        {
            CDSLock guard(m_lock);
            if (position >= m_pending.size())
                break;
            request = std::next(m_pending.begin(), static_cast<long>(position))->get();
            reply = request->replyText;
        }
        // A positive tooLong stored by OnReply in replyLength marks the reply as cut and gives
        // ERROR_INSUFFICIENT_BUFFER, whatever its letter.
        if (!reply.IsEmpty()) {
            // A reply too long to be taken whole is no answer, whatever its letter says.
            request->status =
                request->replyLength > 0 ? ERROR_INSUFFICIENT_BUFFER : CodeOfLetter(reply[0]);
            // A value that does not read as its type is a bad reply, not a silent keep.
            if (request->status == ERROR_SUCCESS && !StoreOutput(request, reply))
                request->status = ERROR_INVALID_DATA;
            if (request->status != ERROR_SUCCESS) {
                int answer = CallFailure(request);
                // A retry restarts the request's try count and ends this pass; the requests after
                // it are visited on the next call.
                if (answer == kAnswerRetry) {
                    request->sendCount = 1;
                    Resend(request);
                    break;
                }
            } else {
                OnRequestSucceeded(request);
            }
            // Successful and given-up requests are logged and removed; the position stays, since
            // the next request moves into it.
            CompleteRequest(request);
            RemoveRequest(request);
            continue;
        }
        // The unsigned subtraction keeps the age right across a GetTickCount wrap. Example: with 3
        // tries and 500 ms, a request sent at 0 is resent after 500 and after 1000 ms, and its
        // next expiry calls the failure procedure.
        if (now - request->lastSend > timeout) {
            // Only one timeout page is shown per pass; another expired request at its limit is
            // simply resent.
            if (request->sendCount >= retries && !pageShown) {
                request->status = ERROR_TIMEOUT;
                int answer = CallFailure(request);
                pageShown = true;
                if (answer != kAnswerRetry) {
                    RemoveRequest(request);
                    continue;
                }
            }
            Resend(request);
        }
        ++position;
    }
    // After a page every request in flight gets its full count of tries again.
    if (pageShown) {
        CDSLock guard(m_lock);
        for (auto& pending : m_pending)
            pending->sendCount = 1;
    }
}

std::list<std::unique_ptr<DSRequest>> CDSExchange::TakePending() {
    CDSLock guard(m_lock);
    // Hands the whole queue to the caller and leaves it empty, so other requests can be sent with
    // the old ones set aside.
    return std::exchange(m_pending, {});
}

void CDSExchange::RestorePending(std::list<std::unique_ptr<DSRequest>> requests) {
    CDSLock guard(m_lock);
    // The restored requests go in front of any queued meanwhile, in their old order.
    m_pending.splice(m_pending.begin(), requests);
}

// Every try count restarts, skip's included, but skip is not sent again; the pointers are gathered
// under the lock and sent after it is released.
void CDSExchange::ResendAllExcept(DSRequest* skip) {
    std::vector<DSRequest*> requests;
    {
        CDSLock guard(m_lock);
        for (auto& pending : m_pending) {
            pending->sendCount = 1;
            if (pending.get() != skip)
                requests.push_back(pending.get());
        }
    }
    for (DSRequest* request : requests)
        Resend(request);
}

void CDSExchange::OnReply(const CString& text, DWORD senderIp, int tooLong) {
    BOOL matched = FALSE;
    {
        CDSLock guard(m_lock);
        // The text is copied so a match procedure may trim the copy; the worker is woken only when
        // a request took it.
        CString reply = text;
        matched = MatchLocked(&reply, senderIp, tooLong);
    }
    if (matched)
        Signal(kReplyEvent);
}

BOOL CDSExchange::MatchLocked(CString* text, DWORD senderIp, int tooLong) {
    for (auto& pending : m_pending) {
        DSRequest* request = pending.get();
        // A request already answered waits for the worker; a repeated reply is not a new one.
        if (request->replyText.IsEmpty()) {
            // Each request tries its own copy, so a trim by one that then declines never reaches
            // the next; a match that leaves an empty text is not taken.
            CString candidate = *text;
            BOOL accepted = request->options.match != nullptr
                                ? request->options.match(this, request, &candidate, senderIp,
                                                         request->options.matchData)
                                : MatchReply(request, &candidate, senderIp);
            if (accepted && !candidate.IsEmpty()) {
                request->replyText = candidate;
                request->replyLength = tooLong;
                return TRUE;
            }
        }
        // Synchronous sessions answer their one request in flight only.
        if (!IsAsync())
            break;
    }
    return FALSE;
}

BOOL CDSExchange::MatchReply(DSRequest* request, CString* text, DWORD senderIp) {
    if (text->IsEmpty())
        return FALSE;
    unsigned sequence = 0;
    // Example: for request 31, "A|1f" is accepted as "A"; a reply without a valid suffix keeps
    // sequence 0 and fits only a request sent without one.
    int suffix = FindSequenceSuffix(*text, &sequence);
    if (static_cast<int>(sequence) != request->sequence)
        return FALSE;
    if (suffix >= 0)
        *text = text->Left(suffix);
    return TRUE;
}
