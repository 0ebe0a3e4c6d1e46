#pragma once
// One request of a device-server exchange while it waits for its reply, and the options that
// say how its reply is matched and how its failures are shown.

#include "applet/common/byte_buffer.h"
#include "applet/common/cfg_type.h"
#include "platform/ui/mfc_core.h"

class CDSExchange;
struct DSRequest;

// Answers of the exchange dialog's questions (button ids).
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerRetry = 4;
constexpr int kAnswerIgnore = 5;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr int kAnswerClose = 8;

// Offers a reply text (and its sender) to a request; TRUE takes it, and the text may be
// shortened (the sequence suffix cut). Runs on the user-interface thread under the exchange's
// mutex: it may read and change the exchange's target, nothing that waits.
using DSMatchProc = BOOL (*)(CDSExchange* exchange, DSRequest* request, CString* text,
                             DWORD senderIp, void* data);
// Decides what a failed request does; returns the button the user chose (Retry resends it).
// Runs on the worker thread.
using DSFailureProc = int (*)(CDSExchange* exchange, DSRequest* request, void* data);

// A page of the exchange dialog that asks about a failure: the page's class (null: the current
// page's text changes), the text's string id (0: the page's own or the default), the page's
// data and up to four buttons (0 ends the list).
struct DSPageQuestion {
    const CRuntimeClass* pageClass = nullptr;
    UINT messageId = 0;
    void* data = nullptr;
    UINT buttons[4] = {kAnswerRetry, kAnswerCancel, 0, 0};
};

struct DSRequestOptions {
    DSMatchProc match = nullptr; // null: the exchange's MatchReply
    void* matchData = nullptr;
    DSFailureProc failure = nullptr; // null: the exchange's OnFailure
    void* failureData = nullptr;
    // An error letter: the error page (a null class is CDSErrorDlg) with message 260, Retry,
    // Cancel.
    DSPageQuestion errorPage{nullptr, 260, nullptr, {kAnswerRetry, kAnswerCancel, 0, 0}};
    // No reply: by default the current page's text becomes the exchange's no-reply message.
    DSPageQuestion noReplyPage{nullptr, 0, nullptr, {kAnswerRetry, kAnswerCancel, 0, 0}};
    // The request carries a secret (a password): the log and the pages show displayText
    // instead of its bytes, and its reply's data masked.
    BOOL secret = FALSE;
    LPCSTR displayText = nullptr;

    // The error page with Retry, Ignore and Cancel.
    void AllowIgnore() {
        errorPage.buttons[0] = kAnswerRetry;
        errorPage.buttons[1] = kAnswerIgnore;
        errorPage.buttons[2] = kAnswerCancel;
        errorPage.buttons[3] = 0;
    }
};

// A pending request. The worker owns it; the user-interface thread writes replyText (and reads
// the sequence) under the exchange's mutex while the request is in the pending list.
struct DSRequest {
    int sequence = 0; // 0 when none was sent
    int sendCount = 0;
    DWORD lastSend = 0; // GetTickCount of the last send
    CByteBuffer bytes;
    CString requestText; // printable prefix of the bytes (at most 64), secrets masked
    CString replyText;   // empty until a reply is matched
    // A reply too long for the protocol: its length in bytes (replyText then holds only its
    // letter); 0 for a reply taken whole.
    int replyLength = 0;
    DWORD status = 0;       // Win32 code of the reply letter, or ERROR_TIMEOUT
    CfgType outputType = 0; // 0: the reply's data are not kept
    void* output = nullptr;
    DSRequestOptions options;
};
