#pragma once
// CDSExchange: one session with one device server, run as jobs on a worker thread under the
// modal exchange dialog (CDSExchangeDlg). A job is a settings object; as a settings exchange
// the session turns its values into "G" (load) and "S" (store) requests. Hand-written jobs call
// the command operations below from their Exchange.
//
// Requests and replies are texts: the command, in asynchronous mode followed by "|" and a
// hexadecimal sequence number; the reply is a status letter, its data and the same suffix.
// Letters: A success (0), C invalid value (87), D access denied (5), F failed (13), R serial
// programming session in progress (32), any other (31); no reply after the retries is 1460.
//
// Threads: the user-interface thread runs the dialog, the sockets' notifications and with them
// OnReply; the worker runs Open, the job, the final WaitPending and Finish, and sends. The
// pending list and the requests' reply texts are shared: m_lock guards them. The worker waits
// on event 0 (a reply arrived or a connect ended), event 1 (a dialog call is done) and the
// abort event, which is set when the dialog has closed and stays set (every wait sees it).

#include "applet/common/config_object.h"
#include "applet/ds/ds_lock.h"
#include "applet/ds/ds_request.h"

#include <atomic>
#include <initializer_list>
#include <list>
#include <memory>

class CDSExchangeDlg;

// The setting that holds the device server's login password; its value is a secret.
constexpr char kPasswordSetting[] = "PW";

// Exchange flags.
constexpr DWORD kDSAsync = 0x001;        // several requests pending, matched by sequence
constexpr DWORD kDSReboot = 0x002;       // reboot the device server at Finish
constexpr DWORD kDSRawNames = 0x004;     // ExchangeValue sends names without "G"/"S"
constexpr DWORD kDSSyncFallback = 0x008; // the device server gave no status (old firmware)
constexpr DWORD kDSLogin = 0x010;        // network: log in during Open; serial: no programming
                                         // mode wait
constexpr DWORD kDSMacMapping = 0x020;   // the target is found by its MAC address
constexpr DWORD kDSInband = 0x040;       // in-band TCP access
constexpr DWORD kDSBroadcast = 0x080;    // the device server is reachable only by broadcast
constexpr DWORD kDSLogout = 0x100;       // log out at Finish
constexpr DWORD kDSNoStatus = 0x200;     // no status query during Open
constexpr DWORD kDSTelnet = 0x800;       // Telnet TCP access

// The exchange dialog's calls that the worker posts: function(dialog, argument) runs on the
// user-interface thread.
using DSDialogCall = void (*)(CDSExchangeDlg* dialog, void* argument);

class CDSExchange : public CConfigExchange {
    DECLARE_DYNAMIC(CDSExchange)
public:
    ~CDSExchange() override;

    // Runs one job (or none) to its end under the dialog: TRUE when it did. Only one run at a
    // time per exchange; called on the user-interface thread.
    BOOL Exchange(CConfig* job) override;
    // G and S requests for a settings object's values; queued in batches, not awaited.
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override;

    // Ends the session (network: logs out or reboots; closes the sockets). Idempotent.
    virtual void Close() {}

    // Operations for jobs, on the worker thread. Each raises the exchange failure (Fail) when
    // the run is cancelled or a question is answered Cancel or Close.
    //
    // Waits until nothing is pending, sends the command and waits for its reply; the reply's
    // data (without letter and sequence) go to output.
    void SendCommand(LPCSTR text, CString* output, const DSRequestOptions* options,
                     BOOL addSequence);
    // The primitive: waits until fewer than the batch size are pending, then sends; in
    // synchronous mode also waits for the reply. The reply's data go to `output` as `type`
    // says (0: not kept).
    void QueueRequest(int sequence, const BYTE* bytes, int length, CfgType type, void* output,
                      const DSRequestOptions* options);
    // Waits and processes replies while at least `count` requests are pending.
    void WaitPending(int count);
    // Progress text 234, "I".
    void Initialize();
    // Progress text 235, "E" (not awaited), then 1500 ms; writes still pending are completed
    // first.
    virtual void Reboot();

    // Shows a question (a page of `pageClass` with `data`, or only the text `messageId`) with
    // up to four buttons and waits for the answer. Cancel and Close raise the failure.
    int AskUser(const CRuntimeClass* pageClass, void* data, UINT messageId,
                std::initializer_list<UINT> buttons);
    // Replaces the dialog's page and waits until it is shown.
    void ShowPage(const CRuntimeClass* pageClass, void* data, UINT messageId);
    // The current page's text (string id) and progress position; not awaited.
    void SetProgressText(UINT id);
    void SetProgress(int percent);
    // Runs function(dialog, argument) on the user-interface thread; not awaited.
    void PostToDialog(DSDialogCall function, void* argument);
    // Runs function(dialog, argument) on the user-interface thread and waits for it.
    void CallDialog(DSDialogCall function, void* argument);

    // A reply text from the transport, with its sender (host order); user-interface thread. A
    // reply longer than the protocol allows comes as its letter and sequence suffix alone, with
    // its whole length in `tooLong`: the request it answers fails with that length.
    void OnReply(const CString& text, DWORD senderIp, int tooLong = 0);

    // The next sequence number (starts at a random value, never 0).
    int NextSequence();
    // "|<hex>" appended to text when the exchange is asynchronous; returns the sequence or 0.
    int AppendSequence(CString* text);

    DWORD GetFlags() const { return m_flags.load(); }
    void SetFlags(DWORD flags) { m_flags = flags; }
    void ModifyFlags(DWORD remove, DWORD add);
    BOOL IsAsync() const { return (GetFlags() & kDSAsync) != 0; }
    int GetBatchSize() const { return m_batchSize; }
    void SetBatchSize(int size) { m_batchSize = size; }
    // The run's log: one line per completed request, "<request> <reply>\n"; secrets masked.
    const CString& GetLog() const { return m_log; }
    CDSExchangeDlg& GetDialog() { return *m_dialog; }
    // TRUE once the dialog of the current run has closed.
    BOOL IsAborted() const { return m_aborted.load(); }
    // Raises the failure when the dialog has closed.
    void CheckAbort();
    // Waits up to `milliseconds` (worker); raises the failure when the dialog closes first.
    void Pause(DWORD milliseconds);
    // Requests pending now.
    int PendingCount();

    // The worker's body: started by the dialog's initialisation.
    void StartWorker();
    // TRUE while a run's worker thread exists (it is joined before Exchange returns).
    BOOL IsWorkerRunning() const { return m_worker != nullptr; }
    // The dialog finished a call the worker waits for (event 1).
    void DialogCallDone() { Signal(1); }

    // Builds the question and asks it (AskUser's work).
    int Ask(const DSPageQuestion& question);
    // "request: "<request>", response: "<reply>"", secrets masked.
    static CString FormatErrorDetail(const DSRequest& request);
    // The reply as the log and the pages show it (a secret's data masked).
    static CString ShownReply(const DSRequest& request, const CString& reply);

protected:
    CDSExchange(BOOL store, DWORD flags, UINT noReplyMessage);

    // Checks a reply against a request: the sequence after the last "|" must equal the
    // request's (0 without one); the suffix is cut. An empty text never matches.
    virtual BOOL MatchReply(DSRequest* request, CString* text, DWORD senderIp);
    // The default failure procedure: the no-reply page for 1460, else the error page.
    virtual int OnFailure(DSRequest* request);
    // Waits for a reply, a dialog call or the abort, at most ExchangeTimeout; raises the
    // failure when the dialog has closed.
    virtual void Wait();
    virtual void Signal(int index);
    virtual void Open();
    virtual void Finish();
    // Puts the bytes on the wire as the transport frames them.
    virtual void SendRaw(const BYTE* bytes, int length) = 0;

    // Sends a request again and counts the send.
    void Resend(DSRequest* request);
    // Takes every pending request out of the list (kept in order) and puts them back.
    std::list<std::unique_ptr<DSRequest>> TakePending();
    void RestorePending(std::list<std::unique_ptr<DSRequest>> requests);
    // Sends every pending request again with a fresh send count, except `skip`.
    void ResendAllExcept(DSRequest* skip);
    // The tuning values in force, made safe (at least one send, one pending request, 10 ms).
    DWORD ExchangeTimeout() const;
    int RetryCount() const;
    // Called after every request that got a good reply.
    virtual void OnRequestSucceeded(DSRequest* request) {}
    // The failure procedure of a request (its own, or OnFailure).
    int CallFailure(DSRequest* request);
    // Offers a reply to the pending requests; m_lock held.
    BOOL MatchLocked(CString* text, DWORD senderIp, int tooLong);

    CRITICAL_SECTION m_lock; // guards m_pending and the requests' reply texts

private:
    struct RunState;
    void ProcessReplies();
    void CompleteRequest(DSRequest* request);
    void RemoveRequest(DSRequest* request);
    void WaitForDialogCall();
    int WaitForEvents(DWORD milliseconds, bool includeReply);
    static DWORD WorkerThread(LPVOID exchange);
    void RunWorker(CConfig* job);
    // Waits for the worker of the last run to end.
    void JoinWorker();

    std::atomic<DWORD> m_flags;
    int m_batchSize = 1;
    UINT m_defaultNoReplyMessage;
    CString m_log;
    std::unique_ptr<CDSExchangeDlg> m_dialog;
    std::atomic<bool> m_aborted{false};
    std::atomic<unsigned> m_sequence;
    std::list<std::unique_ptr<DSRequest>> m_pending;
    HANDLE m_events[3] = {}; // reply arrived, dialog call done, aborted (manual reset)
    CConfig* m_job = nullptr;
    HANDLE m_worker = nullptr;
};
