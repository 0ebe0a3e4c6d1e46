#pragma once
// Forms and the application object.
//
// A form is a top-level window of a class named after the form's class ("TfrmMain"). It starts
// hidden; Show makes it visible and fires OnShow; ShowModal disables the other forms of the
// thread, shows it and runs a modal loop (platform/ui's, so the scripted user may act on it)
// until its ModalResult is set, then closes it. Closing asks OnClose what to do: hide the form
// (the default), free it (caFree: the form is destroyed once the messages under way are done)
// or nothing (caNone). Closing the main form ends the application.
//
// The application object exists once per program, on its user-interface thread, and is
// reached through the global `Application` while it lives.

#include "platform/vcl/controls.h"

#include <memory>
#include <string>
#include <vector>

namespace vsp::vcl {

class TButton;
class TMainMenu;
class TMenuItem;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum class TBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };
enum class TFormStyle { fsNormal, fsStayOnTop };

class TForm : public TControl {
public:
    // `className` names the form's window class, as the form's class names it.
    TForm(TComponent* owner, std::string className);
    ~TForm() override;

    TPosition Position = TPosition::poDesigned;
    TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
    TFormStyle FormStyle = TFormStyle::fsNormal;
    // The form sees the keys of its controls first (OnKeyDown).
    bool KeyPreview = false;
    TControl* ActiveControl = nullptr;
    TMainMenu* Menu = nullptr;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    TNotifyEvent OnDestroy;

    // Fires OnCreate; done once, after the form's constructor (vcl::Create and CreateForm).
    void DoCreate();

    void SetVisible(bool visible) override;
    TModalResult ShowModal();
    bool Modal() const { return m_modal; }
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    void Close();
    // Destroys the form once the messages under way are done.
    void Release();
    bool Active();
    void SetClientSize(int width, int height);

    // Return or Escape pressed in `control`: clicks the focused button, or the form's default
    // (Return) or cancel (Escape) button; false when there was none to press.
    bool DialogKey(TControl* control, WORD key);
    // A menu item chosen: its command as the menu would send it.
    void ChooseMenuItem(TMenuItem* item);

    static std::string ClassNameOfWindow(HWND window);

protected:
    WindowParams CreateParams() override;
    void CreateHandle() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Describe(ui::WindowDescription& description) override;

private:
    void PlaceOnScreen();
    void CloseModal();
    TCloseAction DoClose(TCloseAction action);

    std::string m_className;
    bool m_created = false;
    bool m_modal = false;
    bool m_releasing = false;
    TModalResult m_modalResult = mrNone;
};

// Makes a form (or another component that fires OnCreate) the way the library does: constructs
// it, then fires its OnCreate.
template <class Form, class... Arguments>
Form* Create(TComponent* owner, Arguments&&... arguments) {
    auto* form = new Form(owner, std::forward<Arguments>(arguments)...);
    form->DoCreate();
    return form;
}

// Called for an exception that left a handler: the application shows it.
void HandleException(const std::exception& error);

class TApplication : public TComponent {
public:
    // The program's path (its first command-line word) and parameters.
    TApplication(std::string exeName = std::string(), std::vector<std::string> parameters = {});
    ~TApplication() override;

    std::string Title;
    const std::string& ExeName() const { return m_exeName; }
    int ParamCount() const { return static_cast<int>(m_parameters.size()); }
    // 1-based, as the library counts; 0 is the program; empty beyond the last.
    std::string ParamStr(int index) const;

    TForm* MainForm() const { return m_mainForm; }
    // Makes a form owned by the application; the first becomes the main form.
    template <class Form> Form* CreateForm() {
        auto* form = new Form(this);
        if (m_mainForm == nullptr)
            m_mainForm = form;
        form->DoCreate();
        return form;
    }
    void ForgetForm(TForm* form);

    // Shows the main form and runs messages until the application ends.
    void Run();
    // Runs the messages waiting now.
    void ProcessMessages();
    // Runs one message, or when there is none calls OnIdle and then waits for one.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Called whenever the thread's queue is empty, in Run and in every modal loop, with the
    // window of the innermost modal loop (the main form in Run); answers true when it did
    // something.
    void SetOnIdle(std::function<bool(HWND)> onIdle);

    void HandleException(const std::exception& error);
    // A message box with the error icon and the title as caption; a full stop is added.
    void ShowException(const std::exception& error);
    int MessageBox(const std::string& text, const std::string& caption, UINT flags);

private:
    bool Idle();

    std::string m_exeName;
    std::vector<std::string> m_parameters;
    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
    std::function<bool(HWND)> m_onIdle;
};

// The application object while one exists, else null.
extern TApplication* Application;

} // namespace vsp::vcl
