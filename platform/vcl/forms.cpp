// Forms: their windows, showing, modal loops and closing.

#include "platform/vcl/forms.h"

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/window_classes.h"

#include <algorithm>

namespace vsp::vcl {

namespace {

// Registered once through the function-local static; posting it defers a form's deletion until the
// handler that asked for it has returned to the message loop.
UINT ReleaseMessage() {
    static const UINT message = RegisterWindowMessageA("vsp.vcl.Release");
    return message;
}

// The visible, enabled top-level windows of this thread other than `except`.
std::vector<HWND> OtherEnabledWindows(HWND except) {
    std::vector<HWND> windows;
    DWORD thread = GetCurrentThreadId();
    // Windows already hidden or disabled are left out, so ShowModal later enables only what it
    // disabled.
    for (HWND window : ui::TopLevelWindows())
        if (window != except && IsWindowVisible(window) && IsWindowEnabled(window) &&
            GetWindowThreadProcessId(window, nullptr) == thread)
            windows.push_back(window);
    return windows;
}

} // namespace

TForm::TForm(TComponent* owner, std::string className)
    : TControl(owner), m_className(std::move(className)) {
    // Only the flag, not SetVisible, so constructing a form neither makes nor shows its window.
    SetVisibleFlag(false);
    SetBounds(0, 0, 400, 300);
}

TForm::~TForm() {
    // OnDestroy runs while the controls still exist; an exception from it is shown, since it must
    // not leave a destructor.
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (const std::exception& error) {
            HandleException(error);
        }
    }
    // Clearing the main form ends the loop in TApplication::Run.
    if (Application != nullptr)
        Application->ForgetForm(this);
    // The controls go with the form's window; their objects are the components.
    DestroyComponents();
}

void TForm::DoCreate() {
    // Runs once per form; the window exists before OnCreate, so the handler can use its controls'
    // windows.
    if (m_created)
        return;
    m_created = true;
    Handle();
    if (OnCreate)
        OnCreate(this);
}

TControl::WindowParams TForm::CreateParams() {
    WindowParams params;
    params.className = m_className;
    switch (BorderStyle) {
    case TBorderStyle::bsSizeable:
        params.style = WS_OVERLAPPEDWINDOW;
        break;
    case TBorderStyle::bsDialog:
        params.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        params.exStyle = WS_EX_DLGMODALFRAME;
        break;
    case TBorderStyle::bsSingle:
        params.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        break;
    case TBorderStyle::bsNone:
        params.style = WS_POPUP | WS_BORDER;
        break;
    }
    if (FormStyle == TFormStyle::fsStayOnTop)
        params.exStyle |= WS_EX_TOPMOST;
    return params;
}

void TForm::CreateHandle() {
    // Unlike TControl::CreateHandle no parent is needed: a form is a top-level window.
    if (m_handle != nullptr)
        return;
    RegisterLibraryClass(m_className);
    WindowParams params = CreateParams();
    // Every form but the main one is owned by the main form's window, when that exists yet.
    HWND owner = nullptr;
    if (Application != nullptr && Application->MainForm() != nullptr &&
        Application->MainForm() != this)
        owner = Application->MainForm()->m_handle;
    // With no window yet, Caption() returns the stored caption.
    std::string caption = Caption();
    HWND window =
        CreateWindowExA(params.exStyle, params.className.c_str(), caption.c_str(), params.style,
                        Left(), Top(), Width(), Height(), owner, nullptr, nullptr, nullptr);
    if (window == nullptr)
        throw Exception("Error creating form " + m_className);
    AttachWindow(window);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    WindowCreated();
    CreateChildren();
}

std::string TForm::ClassNameOfWindow(HWND window) {
    char name[128] = {};
    // The 128-byte buffer cuts longer class names short.
    GetClassNameA(window, name, sizeof(name));
    return name;
}

void TForm::SetClientSize(int width, int height) {
    // The insets come from the current BorderStyle, so it must be set first. Example: with insets
    // of 4 left and right, 23 top and 4 bottom, a 260x96 client area gives 268x123 bounds.
    WindowParams params = CreateParams();
    RECT insets = ui::NonClientInsets(params.style, params.exStyle);
    SetBounds(Left(), Top(), width + insets.left + insets.right,
              height + insets.top + insets.bottom);
}

void TForm::PlaceOnScreen() {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // poDesigned keeps the bounds as set; poScreenCenter centres on the screen; other positions
    // centre over the main form's window when it exists, else on the screen.
    if (Position == TPosition::poDesigned)
        return;
    if (Position != TPosition::poScreenCenter && Application != nullptr &&
        Application->MainForm() != nullptr && Application->MainForm() != this &&
        Application->MainForm()->HandleAllocated())
        GetWindowRect(Application->MainForm()->Handle(), &area);
    // Example: a 400x300 form on a 1024x768 screen goes to (312,234).
    SetBounds(area.left + (area.right - area.left - Width()) / 2,
              area.top + (area.bottom - area.top - Height()) / 2, Width(), Height());
}

void TForm::SetVisible(bool visible) {
    // Hiding needs no placing, events or focus.
    if (!visible) {
        TControl::SetVisible(false);
        return;
    }
    if (Handle() == nullptr)
        return;
    // Placed only when going from hidden to shown, so showing a visible form again keeps its
    // place.
    if (!Visible())
        PlaceOnScreen();
    if (OnShow)
        OnShow(this);
    // OnShow may have destroyed the window.
    if (m_handle == nullptr)
        return;
    TControl::SetVisible(true);
    SetActiveWindow(m_handle);
    // Focus goes to ActiveControl when it can take it; else to the first focusable TabStop control
    // found breadth-first, as pending grows by each control's children; else to the form itself.
    if (ActiveControl != nullptr && ActiveControl->CanFocus()) {
        ActiveControl->SetFocus();
        return;
    }
    std::vector<TControl*> pending = Controls();
    for (size_t i = 0; i < pending.size(); ++i) {
        TControl* control = pending[i];
        if (control->TabStop && control->CanFocus()) {
            control->SetFocus();
            return;
        }
        pending.insert(pending.end(), control->Controls().begin(), control->Controls().end());
    }
    ::SetFocus(m_handle);
}

bool TForm::Active() {
    return m_handle != nullptr && GetActiveWindow() == m_handle;
}

TModalResult TForm::ShowModal() {
    // A form already shown, or already in its modal loop, cannot start another.
    if (Visible() || m_modal)
        throw Exception("Cannot make a visible window modal");
    m_modal = true;
    m_modalResult = mrNone;
    // The control that had the keyboard gets it back, as a person finds the window they left
    // (disabling its window below takes the focus from it).
    HWND previousFocus = GetFocus();
    // Every other visible, enabled window of the thread is disabled so input goes only to this
    // form.
    std::vector<HWND> disabled = OtherEnabledWindows(Handle());
    for (HWND window : disabled)
        EnableWindow(window, FALSE);
    HWND previousActive = GetActiveWindow();
    try {
        Show();
        // The loop runs while the callback returns true. A set modal result first goes through
        // CloseModal, which may reset it to mrNone and so keep the loop going; the loop ends when
        // a result stands, the window is gone or the application is terminating.
        ui::RunModalLoop(m_handle, [this] {
            if (m_modalResult != mrNone)
                CloseModal();
            return m_handle != nullptr && m_modalResult == mrNone &&
                   (Application == nullptr || !Application->Terminated());
        });
    } catch (...) {
        // On an exception the disabled windows are enabled again before it propagates; IsWindow
        // skips any destroyed meanwhile.
        m_modal = false;
        for (HWND window : disabled)
            if (IsWindow(window))
                EnableWindow(window, TRUE);
        throw;
    }
    for (HWND window : disabled)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    // Activation and focus are restored after re-enabling, as a disabled window cannot take them.
    if (IsWindow(previousActive))
        SetActiveWindow(previousActive);
    if (m_handle != nullptr && Visible())
        Hide();
    if (IsWindow(previousFocus) && IsWindowVisible(previousFocus) &&
        IsWindowEnabled(previousFocus) && GetFocus() != previousFocus)
        ::SetFocus(previousFocus);
    m_modal = false;
    // A release asked for during the loop was only flagged; it is posted now that the loop is
    // over.
    if (m_releasing)
        PostMessageA(m_handle, ReleaseMessage(), 0, 0);
    // A loop that ended without a result, as when the window was destroyed or the application is
    // terminating, counts as mrCancel.
    return m_modalResult != mrNone ? m_modalResult : mrCancel;
}

TCloseAction TForm::DoClose(TCloseAction action) {
    // OnClose may change the action, to caNone to refuse the close or caFree to free the form.
    if (OnClose)
        OnClose(this, action);
    return action;
}

void TForm::CloseModal() {
    TCloseAction action = DoClose(TCloseAction::caHide);
    // caNone clears the result, so the modal loop keeps running; caHide leaves the hiding to
    // ShowModal.
    if (action == TCloseAction::caNone) {
        m_modalResult = mrNone;
        return;
    }
    if (action == TCloseAction::caFree)
        Release();
}

void TForm::Close() {
    // A modal form is closed by its loop: mrCancel makes the loop call CloseModal, which runs
    // OnClose.
    if (m_modal) {
        m_modalResult = mrCancel;
        return;
    }
    bool main = Application != nullptr && Application->MainForm() == this;
    TCloseAction action = DoClose(TCloseAction::caHide);
    if (action == TCloseAction::caNone)
        return;
    // Unless OnClose chose caNone, closing the main form hides it and ends the application, caFree
    // included.
    if (main) {
        Hide();
        Application->Terminate();
        return;
    }
    if (action == TCloseAction::caFree)
        Release();
    else
        Hide();
}

void TForm::Release() {
    m_releasing = true;
    // While modal only the flag is set; ShowModal posts the message once its loop is over, since
    // deleting the form inside its own loop would leave the loop on a deleted object.
    if (m_handle != nullptr && !m_modal)
        PostMessageA(m_handle, ReleaseMessage(), 0, 0);
}

bool TForm::DialogKey(TControl* control, WORD key) {
    // Return pressed on a button clicks that button; otherwise a breadth-first search takes the
    // first focusable button that is Default for Return or Cancel for Escape.
    auto* button = key == VK_RETURN ? dynamic_cast<TButton*>(control) : nullptr;
    std::vector<TControl*> pending = Controls();
    for (size_t i = 0; button == nullptr && i < pending.size(); ++i) {
        auto* candidate = dynamic_cast<TButton*>(pending[i]);
        if (candidate != nullptr && candidate->CanFocus() &&
            (key == VK_RETURN ? candidate->Default() : candidate->Cancel))
            button = candidate;
        pending.insert(pending.end(), pending[i]->Controls().begin(), pending[i]->Controls().end());
    }
    // False lets the key go on to the control's class procedure.
    if (button == nullptr || !button->CanFocus())
        return false;
    button->Click();
    return true;
}

void TForm::ChooseMenuItem(TMenuItem* item) {
    if (item == nullptr || Handle() == nullptr)
        return;
    // Posted as a menu command, with code 0 and no control window, and pumped so the item's
    // handler has run when this returns.
    PostMessageA(m_handle, WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(item->Command()), 0), 0);
    ui::PumpMessages();
}

void TForm::Describe(ui::WindowDescription& description) {
    if (Menu != nullptr)
        Menu->Describe(description);
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Deleting here runs from the message loop after the handler that called Release has returned;
    // nothing may touch this object after delete.
    if (message == ReleaseMessage()) {
        if (m_modal)
            return 0; // ShowModal posts it again when the loop has ended
        delete this;
        return 0;
    }
    switch (message) {
    case WM_CLOSE:
        // Through Close, so OnClose, the modal loop and the main form's termination apply instead
        // of the default destroy.
        Close();
        return 0;
    case WM_COMMAND:
        // lParam 0 with code 0 tells a menu command from a control notification; commands the menu
        // does not know go on to TControl.
        if (lParam == 0 && HIWORD(wParam) == 0 && Menu != nullptr) {
            if (TMenuItem* item = Menu->FindCommand(LOWORD(wParam))) {
                item->Click();
                return 0;
            }
        }
        break;
    default:
        break;
    }
    return TControl::WndProc(message, wParam, lParam);
}

// The application.

TApplication* Application = nullptr;

TApplication::TApplication(std::string exeName, std::vector<std::string> parameters)
    : TComponent(nullptr), m_exeName(std::move(exeName)), m_parameters(std::move(parameters)) {
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    ui::SetIdleHook(nullptr);
    // The quit message a Terminate posted ends this application only, not the next one the
    // thread runs.
    MSG quit;
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    // Cleared only when no later application has taken the global.
    if (Application == this)
        Application = nullptr;
}

std::string TApplication::ParamStr(int index) const {
    // Index 0 is the program; 1 to ParamCount map to m_parameters[index - 1]; any other index
    // gives an empty string.
    if (index == 0)
        return m_exeName;
    if (index < 0 || index > ParamCount())
        return std::string();
    return m_parameters[static_cast<size_t>(index - 1)];
}

void TApplication::ForgetForm(TForm* form) {
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

void TApplication::Run() {
    // A Terminate before Run skips showing; the loop ends on Terminate, on WM_QUIT, or when the
    // main form is destroyed and forgotten.
    if (m_mainForm != nullptr && !m_terminated)
        m_mainForm->Show();
    while (!m_terminated && m_mainForm != nullptr)
        HandleMessage();
}

void TApplication::ProcessMessages() {
    MSG message;
    // Drains the queue; a WM_QUIT stops it and leaves any later messages queued.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            m_terminated = true;
            return;
        }
        ui::DispatchUserMessage(&message);
    }
}

void TApplication::HandleMessage() {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            m_terminated = true;
        else
            ui::DispatchUserMessage(&message);
        return;
    }
    // With no message the idle hook runs; when it returns false the thread waits up to a second
    // for a message, when true the caller loops again at once.
    if (!Idle())
        ui::WaitForMessage(std::chrono::milliseconds(1000));
}

bool TApplication::Idle() {
    // The hook gets the main form's window, or null without a main form.
    return ui::RunIdleHook(m_mainForm != nullptr ? m_mainForm->Handle() : nullptr);
}

void TApplication::Terminate() {
    m_terminated = true;
    // The flag stops Run and the modal loop's callback; the quit message is left for loops that
    // read the queue.
    PostQuitMessage(0);
}

void TApplication::SetOnIdle(std::function<bool(HWND)> onIdle) {
    m_onIdle = std::move(onIdle);
    // Stored and installed in ui so Idle runs it; the destructor removes it.
    ui::SetIdleHook(m_onIdle);
}

void TApplication::HandleException(const std::exception& error) {
    ShowException(error);
}

void TApplication::ShowException(const std::exception& error) {
    std::string message = error.what();
    // A period is appended when the last character sorts after '.', as letters and digits do:
    // "Failed" becomes "Failed.", while "Failed." and "Failed!" stay.
    if (!message.empty() && message.back() > '.')
        message += '.';
    MessageBox(message, Title, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    return MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), flags);
}

void HandleException(const std::exception& error) {
    // Without an application the exception is dropped.
    if (Application != nullptr)
        Application->HandleException(error);
}

} // namespace vsp::vcl
