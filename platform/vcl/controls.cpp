// Controls: their windows, properties, message entry, reflection of notifications and keys.

#include "platform/vcl/controls.h"

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/window_classes.h"

#include <algorithm>
#include <strings.h>
#include <utility>

namespace vsp::vcl {

namespace {

// Property name under which AttachWindow stores the control's pointer on its window; FromHandle
// reads it back, so a window yields its control only while it is attached.
constexpr char kControlProperty[] = "vsp.vcl.Control";

} // namespace

// Returns early when GetClassInfoA already knows the name, so every control of a class may call
// this and only the first call registers.
void RegisterLibraryClass(const std::string& name) {
    WNDCLASSA windowClass{};
    if (GetClassInfoA(nullptr, name.c_str(), &windowClass))
        return;
    windowClass.style = CS_DBLCLKS;
    // The class procedure is the default one; a control's own behaviour comes from the subclassing
    // in AttachWindow.
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = name.c_str();
    RegisterClassA(&windowClass);
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // Children lose their parent pointer first, so a child destroyed later does not try to remove
    // itself from this control's vector, which goes away with this object.
    for (TControl* child : m_controls)
        child->m_parent = nullptr;
    // Detaching before DestroyWindow puts the class procedure back, so the destroy messages no
    // longer reach this object, whose derived parts are already gone in a base destructor. The
    // child windows go with this window and detach themselves in ControlWindowProcedure on
    // WM_NCDESTROY.
    if (m_handle != nullptr) {
        HWND window = m_handle;
        DetachWindow();
        DestroyWindow(window);
    }
    if (m_parent != nullptr) {
        auto& siblings = m_parent->m_controls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // The brush made by ColourBrush belongs to the control.
    if (m_brush != nullptr)
        DeleteObject(m_brush);
}

void TControl::SetName(const std::string& name) {
    TComponent::SetName(name);
    // Keeps the name a dump shows for the window in step with the component's name.
    if (m_handle != nullptr)
        ui::SetWindowName(m_handle, name);
}

TControl* TControl::FromHandle(HWND window) {
    // Null for a null window, and for a window no control has attached or one that was detached.
    return window != nullptr ? static_cast<TControl*>(GetPropA(window, kControlProperty)) : nullptr;
}

void TControl::SetParent(TControl* parent) {
    // Same parent: nothing is removed, added or realigned.
    if (parent == m_parent)
        return;
    if (m_parent != nullptr) {
        auto& siblings = m_parent->m_controls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_parent = parent;
    // Without a parent a control cannot keep its child window, so the window is destroyed; the
    // properties stay, and CreateHandle makes a new window when a parent is set again.
    if (m_parent == nullptr) {
        if (m_handle != nullptr) {
            HWND window = m_handle;
            DetachWindow();
            DestroyWindow(window);
        }
        return;
    }
    m_parent->m_controls.push_back(this);
    // An existing window is moved under the new parent's window; otherwise CreateHandle makes one
    // now if the new parent's window exists or can be made.
    if (m_handle != nullptr)
        ::SetParent(m_handle, m_parent->Handle());
    else
        CreateHandle();
    m_parent->Realign();
}

TForm* TControl::ParentForm() {
    // The walk starts at this control, so a form returns itself.
    for (TControl* control = this; control != nullptr; control = control->m_parent)
        if (auto* form = dynamic_cast<TForm*>(control))
            return form;
    return nullptr;
}

TControl* TControl::FindControl(const std::string& name) {
    // Depth-first, each child compared before its own descendants, so the first match in that
    // order wins; strcasecmp lets "okbutton" find "OKButton".
    for (TControl* child : m_controls) {
        if (strcasecmp(child->Name().c_str(), name.c_str()) == 0)
            return child;
        if (TControl* found = child->FindControl(name))
            return found;
    }
    return nullptr;
}

HWND TControl::Handle() {
    // Made on first use; it stays null while the control, or an ancestor below the form, has no
    // parent.
    if (m_handle == nullptr)
        CreateHandle();
    return m_handle;
}

int TControl::NextIdOfForm() {
    TForm* form = ParentForm();
    // The form's counter starts at 1000: the first control given an id gets 1000, the next 1001.
    // The cast lets this member reach the private counter through a form. Without a form the id is
    // 0 and CreateHandle asks again next time.
    return form != nullptr ? static_cast<TControl*>(form)->m_nextChildId++ : 0;
}

void TControl::CreateHandle() {
    // A plain control's window is always a child window, so without a parent there is nothing to
    // make; forms override this.
    if (m_handle != nullptr || m_parent == nullptr)
        return;
    HWND parentWindow = m_parent->Handle();
    // Making the parent's window makes its waiting children's windows, this one's among them.
    if (parentWindow == nullptr || m_handle != nullptr)
        return;
    // The id is taken once and kept, so a control whose window is made again under a new parent
    // keeps its id.
    if (m_id == 0)
        m_id = NextIdOfForm();
    WindowParams params = CreateParams();
    DWORD style =
        params.style | WS_CHILD | (m_visible ? WS_VISIBLE : 0) | (m_enabled ? 0 : WS_DISABLED);
    // For a child window the menu argument carries the control id, which its WM_COMMAND
    // notifications report in the low word of wParam.
    HWND window =
        CreateWindowExA(params.exStyle, params.className.c_str(), m_caption.c_str(), style, m_left,
                        m_top, m_width, m_height, parentWindow,
                        reinterpret_cast<HMENU>(static_cast<LONG_PTR>(m_id)), nullptr, nullptr);
    if (window == nullptr)
        throw Exception("Error creating window of class " + params.className);
    // Attaching first means the font message and everything after it already pass through this
    // control's WndProc.
    AttachWindow(window);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    // Children come last, after the subclass has set up its window, and CreateChildren also
    // realigns them in the new client area.
    WindowCreated();
    CreateChildren();
}

void TControl::AttachWindow(HWND window) {
    m_handle = window;
    SetPropA(window, kControlProperty, this);
    ui::SetWindowName(window, Name());
    // The lambda captures this; DetachWindow clears it, so a dump never calls into a control that
    // has let go of its window.
    ui::SetWindowDescriber(window,
                           [this](ui::WindowDescription& description) { Describe(description); });
    // SetWindowLongPtrA returns the previous procedure, the class's own; DefaultHandler passes
    // unused messages on to it.
    m_classProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWindowProcedure)));
}

void TControl::DetachWindow() {
    if (m_handle == nullptr)
        return;
    ui::SetWindowDescriber(m_handle, {});
    // Undoes AttachWindow: the class procedure comes back and FromHandle stops finding the
    // control. m_classProcedure is kept, as ControlWindowProcedure still passes WM_NCDESTROY on
    // with it.
    SetWindowLongPtrA(m_handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_classProcedure));
    RemovePropA(m_handle, kControlProperty);
    m_handle = nullptr;
}

void TControl::CreateChildren() {
    // A copy: creating a child's window may add controls (a page's sheets).
    std::vector<TControl*> children = m_controls;
    for (TControl* child : children)
        child->CreateHandle();
    // Realigns after all children exist so the aligned ones share the finished client area.
    Realign();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    SetBoundsQuietly(left, top, width, height);
    // Only an aligned control's bounds change its siblings' space; for alNone the parent is left
    // as is.
    if (m_parent != nullptr && m_align != TAlign::alNone)
        m_parent->Realign();
}

void TControl::SetAlign(TAlign align) {
    m_align = align;
    if (m_parent != nullptr)
        m_parent->Realign();
}

int TControl::ClientWidth() {
    RECT client{};
    // Handle() may make the window first. The client rectangle starts at 0,0, so right is the
    // client width; without a window the stored outer width is returned.
    if (Handle() != nullptr && GetClientRect(m_handle, &client))
        return client.right;
    return m_width;
}

int TControl::ClientHeight() {
    RECT client{};
    if (Handle() != nullptr && GetClientRect(m_handle, &client))
        return client.bottom;
    return m_height;
}

void TControl::Realign() {
    // Without a window there is no client area to divide; CreateChildren and WM_SIZE realign once
    // there is one.
    if (m_handle == nullptr)
        return;
    RECT area{};
    GetClientRect(m_handle, &area);
    // Each visible aligned child takes its strip from an edge of the remaining area, in m_controls
    // order, and shrinks it. Example: client 400x300; an alTop child of height 30 gets
    // (0,0,400,30), top becomes 30; an alBottom child of height 20 gets (0,280,400,20), bottom
    // becomes 280; an alLeft child of width 100 gets (0,30,100,250).
    for (TControl* child : m_controls) {
        if (!child->m_visible)
            continue;
        switch (child->m_align) {
        case TAlign::alTop:
            child->SetBoundsQuietly(area.left, area.top, area.right - area.left, child->m_height);
            area.top += child->m_height;
            break;
        case TAlign::alBottom:
            child->SetBoundsQuietly(area.left, area.bottom - child->m_height,
                                    area.right - area.left, child->m_height);
            area.bottom -= child->m_height;
            break;
        case TAlign::alLeft:
            child->SetBoundsQuietly(area.left, area.top, child->m_width, area.bottom - area.top);
            area.left += child->m_width;
            break;
        case TAlign::alRight:
            child->SetBoundsQuietly(area.right - child->m_width, area.top, child->m_width,
                                    area.bottom - area.top);
            area.right -= child->m_width;
            break;
        case TAlign::alClient:
        case TAlign::alNone:
            break;
        }
    }
    // alClient children get what is left after every edge strip, whatever their place in the list:
    // (100,30,300,250) in the example above. Two alClient children would get the same rectangle.
    for (TControl* child : m_controls)
        if (child->m_visible && child->m_align == TAlign::alClient)
            child->SetBoundsQuietly(area.left, area.top, area.right - area.left,
                                    area.bottom - area.top);
}

void TControl::SetBoundsQuietly(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    // Without a window the bounds are only stored; CreateHandle uses them when it makes one.
    if (m_handle != nullptr)
        MoveWindow(m_handle, left, top, width, height, TRUE);
}

void TControl::SetVisible(bool visible) {
    m_visible = visible;
    if (m_handle != nullptr)
        ShowWindow(m_handle, visible ? SW_SHOW : SW_HIDE);
    // A hidden aligned child gives its strip back to the others, as Realign skips invisible
    // children.
    if (m_parent != nullptr && m_align != TAlign::alNone)
        m_parent->Realign();
}

void TControl::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (m_handle != nullptr)
        EnableWindow(m_handle, enabled ? TRUE : FALSE);
}

std::string TControl::Caption() {
    // No window: the stored caption. With a window its live text is read, so text typed into an
    // edit is returned; m_caption is not updated from it.
    if (m_handle == nullptr)
        return m_caption;
    int length = GetWindowTextLengthA(m_handle);
    // One extra byte for the terminator GetWindowTextA writes; the string is then cut to the count
    // actually copied, 0 on failure.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    int copied = GetWindowTextA(m_handle, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

void TControl::SetCaption(const std::string& caption) {
    m_caption = caption;
    if (m_handle != nullptr)
        SetWindowTextA(m_handle, caption.c_str());
}

void TControl::SetColor(TColor color) {
    m_color = color;
    // Either colour turns on ColourBrush for this control; until then the class's own colours
    // apply.
    m_colorSet = true;
    // The old brush has the old colour; ColourBrush makes a new one on its next call.
    if (m_brush != nullptr) {
        DeleteObject(m_brush);
        m_brush = nullptr;
    }
    Repaint();
}

void TControl::SetFontColor(TColor color) {
    m_fontColor = color;
    m_colorSet = true;
    Repaint();
}

HBRUSH TControl::ColourBrush(HDC dc) {
    // Null tells the parent's WndProc to leave the colour message to the class procedure.
    if (!m_colorSet)
        return nullptr;
    // The brush is cached until SetColor changes the colour or the control is destroyed.
    if (m_brush == nullptr)
        m_brush = CreateSolidBrush(ColorToRGB(m_color));
    SetBkColor(dc, ColorToRGB(m_color));
    SetTextColor(dc, ColorToRGB(m_fontColor));
    return m_brush;
}

void TControl::SetFocus() {
    if (Handle() != nullptr)
        ::SetFocus(m_handle);
}

bool TControl::Focused() {
    return m_handle != nullptr && GetFocus() == m_handle;
}

bool TControl::CanFocus() {
    // Every ancestor must be visible and enabled and the control must have a window, so nothing on
    // a form that is still hidden can take the focus.
    for (TControl* control = this; control != nullptr; control = control->m_parent)
        if (!control->m_visible || !control->m_enabled)
            return false;
    return m_handle != nullptr;
}

void TControl::BringToFront() {
    // Handle() may make the window first; HWND_TOP and HWND_BOTTOM reorder it among its sibling
    // windows without moving, sizing or activating it.
    if (Handle() != nullptr)
        SetWindowPos(m_handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TControl::SendToBack() {
    if (Handle() != nullptr)
        SetWindowPos(m_handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TControl::Repaint() {
    if (m_handle != nullptr) {
        // Invalidate with erase, then UpdateWindow paints at once rather than when the queue gets
        // to it.
        InvalidateRect(m_handle, nullptr, TRUE);
        UpdateWindow(m_handle);
    }
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
}

TShiftState TControl::CurrentShift() const {
    TShiftState shift = 0;
    // The high bit of GetKeyState is set while the key is held down.
    if ((GetKeyState(VK_SHIFT) & 0x8000) != 0)
        shift |= ssShift;
    if ((GetKeyState(VK_CONTROL) & 0x8000) != 0)
        shift |= ssCtrl;
    if ((GetKeyState(VK_MENU) & 0x8000) != 0)
        shift |= ssAlt;
    return shift;
}

bool TControl::DoKeyDown(WORD& key, TShiftState shift) {
    TForm* form = ParentForm();
    // The form's OnKeyDown runs first, except when this control is the form itself, which would
    // otherwise get the same event twice.
    if (form != nullptr && form != this && form->KeyPreview && form->OnKeyDown) {
        form->OnKeyDown(form, key, shift);
        // A handler sets key to 0 to use it up; it may also change key, and the changed value is
        // what later handlers and WndProc see.
        if (key == 0)
            return false;
    }
    if (OnKeyDown) {
        OnKeyDown(this, key, shift);
        if (key == 0)
            return false;
    }
    return true;
}

LRESULT TControl::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_classProcedure == nullptr || m_handle == nullptr)
        return 0;
    return CallWindowProcA(m_classProcedure, m_handle, message, wParam, lParam);
}

LRESULT TControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // lParam is the sending child's window for control notifications, and HIWORD(wParam) the
        // code; menu commands carry 0, find no control and fall through.
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
            child != nullptr && child != this) {
            child->CommandNotify(HIWORD(wParam));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // hwndFrom names the child; its NotifyNotify result is the reply.
        if (TControl* child = header != nullptr ? FromHandle(header->hwndFrom) : nullptr;
            child != nullptr && child != this)
            return child->NotifyNotify(header);
        break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
        // A child with no colour set yields a null brush and the message falls through to the
        // class procedure.
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
            child != nullptr && child != this)
            if (HBRUSH brush = child->ColourBrush(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    case WM_KEYDOWN: {
        WORD key = static_cast<WORD>(wParam);
        // A key the handlers used up also drops the WM_CHAR that follows it, through
        // m_swallowChar, and never reaches the class procedure.
        if (!DoKeyDown(key, CurrentShift())) {
            m_swallowChar = true;
            return 0;
        }
        TForm* form = ParentForm();
        // Return and Escape become dialog keys only when the control does not want them and the
        // form pressed a button; then the key and its character stop here.
        if ((key == VK_RETURN || key == VK_ESCAPE) && !WantsKey(key) && form != nullptr &&
            form->DialogKey(this, key)) {
            m_swallowChar = true;
            return 0;
        }
        // Cleared so that a flag left by an earlier key cannot drop this key's character.
        m_swallowChar = false;
        break;
    }
    case WM_CHAR: {
        // std::exchange reads the flag and clears it, so one WM_CHAR is dropped per swallowed key.
        if (std::exchange(m_swallowChar, false))
            return 0;
        // OnKeyPress may replace the character, or set it to 0 to drop it.
        char key = static_cast<char>(wParam);
        if (OnKeyPress) {
            OnKeyPress(this, key);
            if (key == 0)
                return 0;
        }
        // Through unsigned char so a character above 127 is not sign-extended into wParam.
        return DefaultHandler(message, static_cast<unsigned char>(key), lParam);
    }
    case WM_SETFOCUS: {
        // The class procedure runs first so the window already has the focus when OnEnter runs;
        // OnExit below follows the same order.
        LRESULT result = DefaultHandler(message, wParam, lParam);
        if (OnEnter)
            OnEnter(this);
        return result;
    }
    case WM_KILLFOCUS: {
        LRESULT result = DefaultHandler(message, wParam, lParam);
        if (OnExit)
            OnExit(this);
        return result;
    }
    case WM_SIZE: {
        // After the class procedure has handled the resize, the aligned children are placed in the
        // new client area.
        LRESULT result = DefaultHandler(message, wParam, lParam);
        Realign();
        return result;
    }
    default:
        break;
    }
    return DefaultHandler(message, wParam, lParam);
}

LRESULT ControlWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TControl* control = TControl::FromHandle(window);
    // Messages that arrive before attaching or after detaching go to the default procedure.
    if (control == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // WM_NCDESTROY is the window's last message: the control lets go first, which nulls m_handle
    // so its destructor does not destroy the window again, then the class procedure gets the
    // message.
    if (message == WM_NCDESTROY) {
        WNDPROC procedure = control->m_classProcedure;
        control->DetachWindow();
        return CallWindowProcA(procedure, window, message, wParam, lParam);
    }
    // An exception is shown by the application rather than unwinding through the message dispatch;
    // the message then answers 0.
    try {
        return control->WndProc(message, wParam, lParam);
    } catch (const std::exception& error) {
        HandleException(error);
        return 0;
    }
}

} // namespace vsp::vcl
