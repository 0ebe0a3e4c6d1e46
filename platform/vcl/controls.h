#pragma once
// Controls: components with a window on the headless user interface (platform/ui). Every
// control is a window here, labels included, so that window dumps and the scripted user see
// all of them.
//
// A control keeps its properties (bounds, caption, visibility, ...) and makes its window when
// it has a parent whose window exists; children waiting for that window are made with it.
// The window is subclassed: the control's WndProc sees each message first and passes on what it
// does not use to the class's procedure. A parent hands the notifications of its children
// (WM_COMMAND, WM_NOTIFY) back to the child they came from. Keys go to the form first when it
// asks for them (KeyPreview), then to the control's OnKeyDown; Return and Escape that the
// control does not want press the form's default and cancel buttons.
//
// An exception that leaves a handler is caught where the window's message entered the control
// and shown by the application (TApplication::HandleException); the program goes on.
//
// The window's name in dumps is the control's Name; its id is unique within its form.

#include "platform/ui/window_description.h"
#include "platform/vcl/classes.h"

#include <string>
#include <vector>

namespace vsp::vcl {

class TForm;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    void SetName(const std::string& name) override;

    TControl* Parent() const { return m_parent; }
    void SetParent(TControl* parent);
    // The form this control is on (itself for a form), or null.
    TForm* ParentForm();
    const std::vector<TControl*>& Controls() const { return m_controls; }
    // A control below this one by name (any letter case, any depth), or null.
    TControl* FindControl(const std::string& name);

    // The window, made when it can be (null while the control has no parent window).
    HWND Handle();
    bool HandleAllocated() const { return m_handle != nullptr; }
    int Id() const { return m_id; }

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, m_top, m_width, m_height); }
    void SetTop(int top) { SetBounds(m_left, top, m_width, m_height); }
    void SetWidth(int width) { SetBounds(m_left, m_top, width, m_height); }
    void SetHeight(int height) { SetBounds(m_left, m_top, m_width, height); }
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign align);
    // The parent's client area.
    int ClientWidth();
    int ClientHeight();

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled);

    // The caption of buttons, labels and forms; the text of edits.
    std::string Caption();
    void SetCaption(const std::string& caption);
    std::string Text() { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color);
    std::string Hint;
    bool ShowHint = false;
    bool TabStop = false;

    void SetFocus();
    bool Focused();
    bool CanFocus();
    // In front of (or behind) the other children of the parent.
    void BringToFront();
    void SendToBack();
    void Repaint();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;

    // Fires OnClick (a button first sets its form's modal result).
    virtual void Click();

    // The control of a window, or null.
    static TControl* FromHandle(HWND window);

protected:
    struct WindowParams {
        std::string className;
        DWORD style = 0;
        DWORD exStyle = 0;
    };
    // The window class and styles; WS_CHILD, WS_VISIBLE and WS_DISABLED are added by state.
    virtual WindowParams CreateParams() = 0;
    // Right after the window exists: the subclass sets what the class keeps in the window.
    virtual void WindowCreated() {}
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The class's own procedure for a message.
    LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);

    // Notifications a parent hands back to the child they came from.
    virtual void CommandNotify(WORD code) {}
    virtual LRESULT NotifyNotify(NMHDR* header) { return 0; }
    // Keys the control uses itself, which are therefore no dialog keys (Return, Escape, Tab).
    virtual bool WantsKey(WORD key) { return false; }
    // What a dump shows of a window of a class the dump does not know (forms, panels).
    virtual void Describe(ui::WindowDescription& description) {}
    // Runs the form's key preview and OnKeyDown; false when the key was used up.
    bool DoKeyDown(WORD& key, TShiftState shift);
    TShiftState CurrentShift() const;
    // Creates the window now when the parent's window exists (forms override).
    virtual void CreateHandle();
    void AttachWindow(HWND window);
    void CreateChildren();
    // Places the aligned children of this control.
    void Realign();

    HWND m_handle = nullptr;

private:
    friend LRESULT ControlWindowProcedure(HWND, UINT, WPARAM, LPARAM);
    void DetachWindow();
    // Moves the control for its alignment without realigning its parent again.
    void SetBoundsQuietly(int left, int top, int width, int height);
    HBRUSH ColourBrush(HDC dc);
    int NextIdOfForm();

    TControl* m_parent = nullptr;
    std::vector<TControl*> m_controls;
    WNDPROC m_classProcedure = nullptr;
    int m_id = 0;
    int m_nextChildId = 1000; // ids handed out by a form to the controls on it
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    TAlign m_align = TAlign::alNone;
    bool m_visible = true;
    bool m_enabled = true;
    std::string m_caption;
    TColor m_color = clWindow;
    bool m_colorSet = false;
    TColor m_fontColor = clWindowText;
    HGDIOBJ m_brush = nullptr;
    bool m_swallowChar = false;

protected:
    // Forms start hidden and choose their own visibility.
    void SetVisibleFlag(bool visible) { m_visible = visible; }
};

LRESULT ControlWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace vsp::vcl
