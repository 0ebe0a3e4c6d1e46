// The worker's calls into the exchange dialog: questions, pages, progress, and the default
// failure procedure that shows them.

#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_pages.h"

// Copies up to four buttons into the question; any beyond four are dropped and the unused slots
// are set to 0, which ends the list. For example, {IDYES, IDNO} becomes {IDYES, IDNO, 0, 0}.
int CDSExchange::AskUser(const CRuntimeClass* pageClass, void* data, UINT messageId,
                         std::initializer_list<UINT> buttons) {
    DSPageQuestion question;
    question.pageClass = pageClass;
    question.data = data;
    question.messageId = messageId;
    int index = 0;
    for (UINT button : buttons)
        if (index < 4)
            question.buttons[index++] = button;
    for (; index < 4; ++index)
        question.buttons[index] = 0;
    return Ask(question);
}

int CDSExchange::Ask(const DSPageQuestion& page) {
    CheckAbort();
    DSQuestion question;
    question.page = page;
    // The question is on this stack. The pointer stays valid because the wait below lasts until
    // the dialog has written the answer and signalled event 1.
    PostToDialog([](CDSExchangeDlg* dialog,
                    void* argument) { dialog->Ask(static_cast<DSQuestion*>(argument)); },
                 &question);
    WaitForDialogCall();
    // An answer still 0 was never set by the dialog, and it ends the run like Cancel.
    int answer = question.answer;
    // Cancel and Close end the run.
    if (answer == kAnswerCancel || answer == kAnswerClose || answer == 0)
        Fail();
    return answer;
}

void CDSExchange::ShowPage(const CRuntimeClass* pageClass, void* data, UINT messageId) {
    CheckAbort();
    // signal TRUE makes the dialog signal event 1 once the page is shown, which the wait below
    // depends on, since the request lives on this stack.
    DSPageRequest request{pageClass, messageId, data, TRUE};
    PostToDialog(
        [](CDSExchangeDlg* dialog, void* argument) {
            dialog->ShowPageRequest(*static_cast<DSPageRequest*>(argument));
        },
        &request);
    WaitForDialogCall();
}

void CDSExchange::SetProgressText(UINT id) {
    PostToDialog(
        [](CDSExchangeDlg* dialog, void* argument) {
            // The id is carried in the pointer argument itself, so nothing needs to outlive the
            // post and the call need not be awaited.
            dialog->SetPageText(static_cast<UINT>(reinterpret_cast<UINT_PTR>(argument)));
        },
        reinterpret_cast<void*>(static_cast<UINT_PTR>(id)));
}

void CDSExchange::SetProgress(int percent) {
    PostToDialog(
        [](CDSExchangeDlg* dialog, void* argument) {
            // The percentage is carried in the pointer argument itself, as in SetProgressText.
            dialog->SetProgressPosition(static_cast<int>(reinterpret_cast<INT_PTR>(argument)));
        },
        reinterpret_cast<void*>(static_cast<INT_PTR>(percent)));
}

void CDSExchange::PostToDialog(DSDialogCall function, void* argument) {
    // Post's FALSE, returned once the window is gone, is dropped here, so such a call is simply
    // lost.
    m_dialog->Post(function, argument);
}

void CDSExchange::CallDialog(DSDialogCall function, void* argument) {
    CheckAbort();
    // Wraps the function so that the dialog signals event 1 after running it; the wrapper on this
    // stack outlives the call because of the wait.
    struct Call {
        CDSExchange* exchange;
        DSDialogCall function;
        void* argument;
    } call{this, function, argument};
    PostToDialog(
        [](CDSExchangeDlg* dialog, void* data) {
            auto* posted = static_cast<Call*>(data);
            posted->function(dialog, posted->argument);
            posted->exchange->DialogCallDone();
        },
        &call);
    WaitForDialogCall();
}

CString CDSExchange::FormatErrorDetail(const DSRequest& request) {
    CString detail;
    // A positive replyLength is the length of a reply too long to keep, so only that length is
    // shown, for example "reply too long (300 bytes)".
    if (request.replyLength > 0) {
        detail.Format("request: \"%s\", response: reply too long (%d bytes)",
                      static_cast<LPCSTR>(request.requestText), request.replyLength);
        return detail;
    }
    CString reply = ShownReply(request, request.replyText);
    detail.Format("request: \"%s\", response: \"%s\"", static_cast<LPCSTR>(request.requestText),
                  static_cast<LPCSTR>(reply));
    return detail;
}

int CDSExchange::OnFailure(DSRequest* request) {
    // ERROR_TIMEOUT (1460) means no reply after the retries; it gets the request's no-reply page.
    if (request->status == ERROR_TIMEOUT)
        return Ask(request->options.noReplyPage);
    DSPageQuestion page = request->options.errorPage;
    CString detail;
    // Only the error page gets the detail text. Its data point into the local CString, which lives
    // until Ask has returned with the answer.
    if (page.pageClass == RUNTIME_CLASS(CDSErrorDlg)) {
        detail = FormatErrorDetail(*request);
        page.data = const_cast<LPSTR>(static_cast<LPCSTR>(detail));
    }
    return Ask(page);
}
