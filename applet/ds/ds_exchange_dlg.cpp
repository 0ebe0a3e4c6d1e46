/*
 * Runs the modal exchange dialog on the user-interface thread and carries out the calls the worker
 * posts to it as WM_DS_DIALOG_CALL messages. OnInitDialog shows the first page, sets the
 * Cancel-only button row and then starts the worker. Worker calls replace the page, set its text
 * and progress, or ask a question. A question swaps in its own page and buttons, runs a nested
 * modal loop until OnCommand records the answer, then restores the previous page or text. The
 * worker learns that a call is finished through DialogCallDone (event 1), and m_question blocks
 * page changes while a question is open.
 */
#include "applet/ds/ds_exchange_dlg.h"

#include "applet/common/dialog_helpers.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"

IMPLEMENT_DYNAMIC(CDSExchangeDlg, CDialog)

namespace {

// Id of the timer that ends the show delay.
constexpr UINT_PTR kShowTimer = 1;
// The button row outside questions, and for a question that names no buttons: Cancel only.
constexpr UINT kDefaultButtons[4] = {IDCANCEL, 0, 0, 0};

// Placeholders of the button row by the number of buttons shown.
constexpr UINT kPlaceholders[4][4] = {
    {1101, 0, 0, 0},
    {1105, 1108, 0, 0},
    {1102, 1101, 1104, 0},
    {1106, 1105, 1108, 1107},
};

} // namespace

CDSExchangeDlg::CDSExchangeDlg(CDSExchange* exchange)
    : CDialog(kExchangeDialogTemplate), m_exchange(exchange) {}

CDSExchangeDlg::~CDSExchangeDlg() = default;

INT_PTR CDSExchangeDlg::DoModal() {
    // A question from an earlier run must not block this run's page changes.
    m_question = nullptr;
    if (FindDSTemplate(kExchangeDialogTemplate) == nullptr)
        return -1;
    // The pages are released only after the modal loop has returned and the window tree is gone.
    INT_PTR result = CDialog::DoModal();
    m_page.reset();
    m_savedPage.reset();
    return result;
}

BOOL CDSExchangeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Set before the worker starts so that its first posts reach the window; OnDestroy clears it,
    // after which Post returns FALSE.
    m_posting = m_hWnd;
    ShowPageRequest(
        DSPageRequest{RUNTIME_CLASS(CDSSimplePageDlg), IDS_DS_PLEASE_WAIT, nullptr, FALSE});
    LayoutButtons(kDefaultButtons);
    if (!m_caption.IsEmpty())
        SetWindowText(m_caption);
    m_hidden = FALSE;
    // With no delay the dialog counts as shown from the start.
    m_revealed = m_showDelay == 0;
    if (m_showDelay != 0) {
        // Shrunk to nothing until the delay has passed: a short run is never seen.
        GetWindowRect(&m_windowRect);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
        SetTimer(kShowTimer, m_showDelay, nullptr);
        m_hidden = TRUE;
    }
    // Last step, so the worker only posts to a window that already has its page and buttons.
    m_exchange->StartWorker();
    return TRUE;
}

LRESULT CDSExchangeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DS_DIALOG_CALL) {
        // The worker put the function in wParam and its argument in lParam (Post).
        auto function = reinterpret_cast<void (*)(CDSExchangeDlg*, void*)>(wParam);
        function(this, reinterpret_cast<void*>(lParam));
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CDSExchangeDlg::OnTimer(UINT_PTR id) {
    if (id == kShowTimer)
        Reveal();
    else
        CDialog::OnTimer(id);
}

void CDSExchangeDlg::OnSetFocus(CWnd* previous) {
    // Focus goes to the current page so that its controls take the keys.
    if (m_page != nullptr && m_page->GetSafeHwnd() != nullptr)
        m_page->SetFocus();
}

BOOL CDSExchangeDlg::OnHelpInfo(HELPINFO* help) {
    CString topic;
    // The help topic is the text of the page's IDC_DS_HELP_TOPIC control; an empty topic shows
    // nothing. TRUE is returned in every case, so the default help handling never runs.
    if (m_page != nullptr && m_page->GetSafeHwnd() != nullptr &&
        m_page->GetDlgItemText(IDC_DS_HELP_TOPIC, topic) > 0)
        ShowHelpTopic(topic);
    return TRUE;
}

void CDSExchangeDlg::OnDestroy() {
    // The pages are child windows that go with this one; their objects are deleted once the
    // whole tree is gone (DoModal).
    m_posting = nullptr;
    KillTimer(kShowTimer);
    CDialog::OnDestroy();
}

void CDSExchangeDlg::Reveal() {
    KillTimer(kShowTimer);
    // Reveal can be reached from the timer and from Ask; only the first call restores the window.
    if (!m_hidden)
        return;
    m_hidden = FALSE;
    m_revealed = TRUE;
    RECT over{};
    if (m_pParentWnd == nullptr || !::GetWindowRect(m_pParentWnd->GetSafeHwnd(), &over))
        ::GetWindowRect(::GetDesktopWindow(), &over);
    int width = m_windowRect.right - m_windowRect.left;
    int height = m_windowRect.bottom - m_windowRect.top;
    // Centres the size saved in OnInitDialog over the parent, or over the desktop when there is no
    // parent. For example, a parent spanning x 100..900 and a dialog 400 wide give x = 100 + (800
    // - 400) / 2 = 300.
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

void CDSExchangeDlg::LayoutButtons(const UINT* buttons) {
    // Hides the previous row, which ends at its first 0, and resets each of its buttons to the
    // plain push-button style.
    for (UINT id : m_buttons) {
        if (id == 0)
            break;
        HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(id));
        if (item != nullptr) {
            ::ShowWindow(item, SW_HIDE);
            ::SendMessageA(item, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
    }
    int count = 0;
    // At most four ids are taken, and the first 0 ends the list. With none, nothing is placed, so
    // kPlaceholders is never indexed with count - 1 = -1.
    for (; count < 4 && buttons[count] != 0; ++count)
        m_buttons[count] = buttons[count];
    for (int index = count; index < 4; ++index)
        m_buttons[index] = 0;
    // The placeholder row is chosen by the number of buttons, and each button after the first is
    // placed with its predecessor's id.
    for (int index = 0; index < count; ++index)
        PlaceControlAtPlaceholder(this, m_buttons[index], index == 0 ? 0 : m_buttons[index - 1],
                                  kPlaceholders[count - 1][index], index == 0);
}

void CDSExchangeDlg::MakePage(const CRuntimeClass* pageClass) {
    if (pageClass == nullptr)
        return;
    // The current page is kept when its class already matches, so only its data and text change.
    if (m_page != nullptr && m_page->GetRuntimeClass() == pageClass)
        return;
    std::unique_ptr<CDSExchangePageDlg> page = CreatePageOfClass(pageClass);
    // If creation fails, the current page stays as it is.
    if (page == nullptr || !page->CreatePage(this))
        return;
    page->SetFocus();
    // The assignment releases any earlier page object.
    m_page = std::move(page);
}

void CDSExchangeDlg::ShowPageRequest(const DSPageRequest& request) {
    // While a question is open, the page and its data are left alone; only the signal below still
    // happens.
    if (m_question == nullptr) {
        MakePage(request.pageClass);
        if (m_page != nullptr) {
            m_page->SetData(request.data);
            if (request.messageId != 0) {
                m_page->SetText(LoadDSString(request.messageId));
                TellText(request.messageId);
            }
        }
    }
    // The worker waits for this even when a question kept the page from changing.
    if (request.signal)
        m_exchange->DialogCallDone();
}

void CDSExchangeDlg::SetPageText(UINT id) {
    if (m_page != nullptr) {
        m_page->SetText(LoadDSString(id));
        // During a question the text is still set, but the watcher is not told.
        if (m_question == nullptr)
            TellText(id);
    }
}

void CDSExchangeDlg::TellText(UINT id) {
    if (m_watch.text)
        m_watch.text(id, LoadDSString(id));
}

void CDSExchangeDlg::SetProgressPosition(int percent) {
    // Progress applies only to a progress page; on any other page it is dropped.
    if (m_page != nullptr && m_page->IsKindOf(RUNTIME_CLASS(CDSProgressPageDlg))) {
        static_cast<CDSProgressPageDlg*>(m_page.get())->SetPosition(percent);
        if (m_watch.progress && m_question == nullptr)
            m_watch.progress(percent);
    }
}

void CDSExchangeDlg::Ask(DSQuestion* question) {
    if (m_hidden)
        Reveal();
    // A second question is answered while the first is still open, for example when a nested loop
    // dispatches another posted question.
    if (m_question != nullptr) {
        // One question at a time; a second one is answered Cancel rather than lost.
        question->answer = IDCANCEL;
        m_exchange->DialogCallDone();
        return;
    }
    const DSPageQuestion& page = question->page;
    if (page.pageClass != nullptr) {
        // The current page is kept aside so that OnCommand can bring it back. If no page of the
        // question's class can be made, it is put back at once.
        m_savedPage = std::move(m_page);
        MakePage(page.pageClass);
        if (m_page == nullptr) {
            m_page = std::move(m_savedPage);
        } else {
            m_page->SetData(page.data);
            if (page.messageId != 0)
                m_page->SetText(LoadDSString(page.messageId));
            if (m_savedPage != nullptr)
                m_savedPage->ShowWindow(SW_HIDE);
        }
    } else if (m_page != nullptr) {
        // A question without its own page borrows the current one; its text is saved so that
        // OnCommand can restore it.
        m_savedText = m_page->GetText();
        if (page.messageId != 0)
            m_page->SetText(LoadDSString(page.messageId));
    }
    LayoutButtons(page.buttons[0] != 0 ? page.buttons : kDefaultButtons);
    m_question = question;
    // The question is answered in a loop of its own on its page, so that it is seen as a
    // dialog waiting for the user; the outer loop goes on when it is answered.
    HWND pageWindow = m_page != nullptr ? m_page->GetSafeHwnd() : m_hWnd;
    // Ask does not return until OnCommand clears m_question, so the posted call that led here
    // stays open throughout the question.
    vsp::ui::RunModalLoop(pageWindow, [this, question] { return m_question == question; });
}

BOOL CDSExchangeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // Only clicks on the standard ids IDOK through IDCLOSE are treated as answers; every other
    // command takes the default path.
    if (HIWORD(wParam) != BN_CLICKED || id < IDOK || id > IDCLOSE)
        return CDialog::OnCommand(wParam, lParam);
    DSQuestion* question = m_question;
    if (question == nullptr) {
        // Cancel (or Escape) while nothing is asked ends the run.
        if (id == IDCANCEL)
            End(IDCANCEL);
        return TRUE;
    }
    // A page that fails validation keeps the question open for OK and Retry; other answers skip
    // validation.
    if ((id == IDOK || id == IDRETRY) && m_page != nullptr && !m_page->Validate())
        return TRUE;
    LayoutButtons(kDefaultButtons);
    if (m_savedPage != nullptr) {
        m_page = std::move(m_savedPage);
        m_page->ShowWindow(SW_SHOW);
    } else if (m_page != nullptr && question->page.pageClass == nullptr) {
        m_page->SetText(m_savedText);
    }
    // The answer is written before the worker is signalled, because the worker reads it as soon as
    // its wait ends.
    question->answer = static_cast<int>(id);
    m_question = nullptr;
    m_exchange->DialogCallDone();
    return TRUE;
}

void CDSExchangeDlg::End(INT_PTR result) {
    // Does nothing when the window is already gone.
    if (m_hWnd != nullptr)
        EndDialog(static_cast<int>(result));
}

BOOL CDSExchangeDlg::Post(void (*function)(CDSExchangeDlg*, void*), void* argument) {
    // Reading the atomic lets any thread post; once the window is gone the call is dropped and
    // FALSE returned.
    HWND window = m_posting.load();
    if (window == nullptr)
        return FALSE;
    return ::PostMessageA(window, WM_DS_DIALOG_CALL, reinterpret_cast<WPARAM>(function),
                          reinterpret_cast<LPARAM>(argument));
}

void CDSExchangeDlg::PostEnd(INT_PTR result) {
    // The result travels in the argument pointer itself, so nothing has to outlive the post.
    Post([](CDSExchangeDlg* dialog,
            void* argument) { dialog->End(reinterpret_cast<INT_PTR>(argument)); },
         reinterpret_cast<void*>(result));
}
