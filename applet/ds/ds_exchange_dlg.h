#pragma once
// CDSExchangeDlg, "Communicating with Device Server" (template 1023): the modal dialog of one
// exchange run. Its initialisation starts the exchange's worker; it shows what the worker does
// as a page with a text (and a progress bar for long transfers) and asks the worker's questions
// with one to four buttons. It stays shrunk to nothing for its show delay, so that short runs
// are never seen; a question shows it at once.
//
// Everything here runs on the user-interface thread. The worker reaches the dialog only by
// posting calls (Post, WM_USER + 2) and waits on the exchange's event 1, which the page and
// answer paths signal. A question is answered inside a nested modal loop on its page, so that
// the person (or the scripted user) sees each question as a dialog of its own.

#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_request.h"

#include <atomic>
#include <functional>
#include <memory>

class CDSExchange;

// A question of the worker, on the worker's stack until it is answered.
struct DSQuestion {
    DSPageQuestion page;
    int answer = 0;
};

// A page the worker wants shown; the exchange's event 1 is signalled when it is.
struct DSPageRequest {
    const CRuntimeClass* pageClass = nullptr;
    UINT messageId = 0;
    void* data = nullptr;
    BOOL signal = FALSE;
};

// What a watcher of a run (a console that shows it) is told, on the user-interface thread: each
// text the current page takes outside a question, with its message id, and each move of the
// progress bar. Either may be empty.
struct DSDialogWatch {
    std::function<void(UINT id, const CString& text)> text;
    std::function<void(int percent)> progress;
};

// The message of the worker's posted calls: wParam the function, lParam its argument.
constexpr UINT WM_DS_DIALOG_CALL = WM_USER + 2;

class CDSExchangeDlg : public CDialog {
    DECLARE_DYNAMIC(CDSExchangeDlg)
public:
    explicit CDSExchangeDlg(CDSExchange* exchange);
    ~CDSExchangeDlg() override;

    // A caption in place of the template's (empty: the template's).
    void SetCaption(LPCSTR caption) { m_caption = caption; }
    // How long the dialog stays shrunk (ms); 0 shows it at once.
    void SetShowDelay(UINT milliseconds) { m_showDelay = milliseconds; }
    UINT GetShowDelay() const { return m_showDelay; }
    // The window the dialog is centred over when it shows (null: the desktop).
    void SetParentWindow(CWnd* parent) { m_pParentWnd = parent; }

    // Runs the dialog: 1 when the worker ended well, 2 when it failed, IDCANCEL when the user
    // cancelled the run.
    INT_PTR DoModal() override;
    BOOL IsRunning() const { return m_posting.load() != nullptr; }
    // TRUE while the dialog waits for its show delay.
    BOOL IsHidden() const { return m_hidden; }
    // TRUE when the last run showed the dialog (after its delay or for a question).
    BOOL WasRevealed() const { return m_revealed; }
    CDSExchangePageDlg* GetCurrentPage() const { return m_page.get(); }
    // The watcher of the runs to come (replacing any before).
    void SetWatch(DSDialogWatch watch) { m_watch = std::move(watch); }
    // The ids of the buttons shown now (0 ends the list).
    const UINT* GetButtons() const { return m_buttons; }

    // Any thread: posts function(this, argument) to the dialog; FALSE when it is gone.
    BOOL Post(void (*function)(CDSExchangeDlg*, void*), void* argument);
    // The worker's last call: ends the dialog with the result.
    void PostEnd(INT_PTR result);

    // User-interface thread (the worker's posted calls land here).
    void ShowPageRequest(const DSPageRequest& request);
    void Ask(DSQuestion* question);
    void SetPageText(UINT id);
    void SetProgressPosition(int percent);
    void End(INT_PTR result);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnSetFocus(CWnd* previous) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    void OnDestroy() override;

private:
    void Reveal();
    void LayoutButtons(const UINT* buttons);
    // Makes a page of the class current (a new one unless the current page is of that class).
    void MakePage(const CRuntimeClass* pageClass);

    // Tells the watcher the text the page now shows.
    void TellText(UINT id);

    CDSExchange* m_exchange;
    DSDialogWatch m_watch;
    // The window while it exists: set and cleared on the user-interface thread, read by the
    // worker to post.
    std::atomic<HWND> m_posting{nullptr};
    CString m_caption;
    std::unique_ptr<CDSExchangePageDlg> m_page;
    UINT m_showDelay = 1000;
    DSQuestion* m_question = nullptr;
    UINT m_buttons[4] = {};
    std::unique_ptr<CDSExchangePageDlg> m_savedPage;
    CString m_savedText;
    RECT m_windowRect{};
    BOOL m_hidden = FALSE;
    BOOL m_revealed = FALSE;
};
