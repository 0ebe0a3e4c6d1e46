// The static control: text, icons, bitmaps, frames and etched lines; clicks with SS_NOTIFY.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/gdi_internal.h"

namespace vsp::ui {

namespace {

// The icon and bitmap handles are stored exactly as passed. Nothing in this file destroys them,
// and they are drawn by the image styles.
struct StaticState : ControlState {
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

void Paint(HWND window, StaticState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    DWORD style = StyleOf(window);
    // The parent is consulted for colours before every paint. Only the text branch uses the
    // returned brush to fill the background.
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORSTATIC);
    // The bits under SS_TYPEMASK select exactly one kind, so an icon, a frame and text are never
    // drawn together.
    switch (style & SS_TYPEMASK) {
    case SS_ICON:
        if (state.icon != nullptr)
            DrawIcon(dc, 0, 0, state.icon);
        break;
    case SS_BITMAP:
        if (state.bitmap != nullptr) {
            // The bitmap is selected into a memory DC and copied at its natural size. The DC's
            // previous object is restored before the DC is deleted, so the bitmap is not left
            // selected in a deleted DC.
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ previous = SelectObject(memory, state.bitmap);
            BITMAP size{};
            GetObjectA(state.bitmap, sizeof(size), &size);
            BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        break;
    case SS_ETCHEDHORZ:
        DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP);
        break;
    case SS_ETCHEDVERT:
        DrawEdge(dc, &client, EDGE_ETCHED, BF_LEFT);
        break;
    case SS_ETCHEDFRAME:
        DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT);
        break;
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
        // The rectangle styles fill the client with the stock brush of their colour. The frame
        // styles below outline it with the same stock brushes.
        FillRect(dc, &client,
                 GetStockObject((style & SS_TYPEMASK) == SS_BLACKRECT  ? BLACK_BRUSH
                                : (style & SS_TYPEMASK) == SS_GRAYRECT ? GRAY_BRUSH
                                                                       : WHITE_BRUSH));
        break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        FrameRect(dc, &client,
                  GetStockObject((style & SS_TYPEMASK) == SS_BLACKFRAME  ? BLACK_BRUSH
                                 : (style & SS_TYPEMASK) == SS_GRAYFRAME ? GRAY_BRUSH
                                                                         : WHITE_BRUSH));
        break;
    case SS_OWNERDRAW: {
        // For owner-draw, the parent draws into this control's paint DC during WM_DRAWITEM. The
        // rectangle covers the whole client, the item ID is 0, and a disabled control is marked
        // ODS_DISABLED.
        DRAWITEMSTRUCT item{ODT_STATIC,
                            static_cast<UINT>(GetDlgCtrlID(window)),
                            0,
                            ODA_DRAWENTIRE,
                            IsWindowEnabled(window) ? 0u : ODS_DISABLED,
                            window,
                            dc,
                            client,
                            0};
        SendMessageA(GetParent(window), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        break;
    }
    default: {
        // When the parent supplies no brush, the background is not erased here.
        if (brush != nullptr)
            FillRect(dc, &client, brush);
        // The control's font is used if set, otherwise the stock system font. A disabled control
        // draws in the grey-text colour.
        SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(window))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        // Left-aligned text wraps at word boundaries. SS_SIMPLE and SS_LEFTNOWORDWRAP draw a
        // single unwrapped line.
        UINT format = DT_WORDBREAK;
        switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            format = DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format = DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP:
            format = DT_SINGLELINE;
            break;
        default:
            break;
        }
        if ((style & SS_CENTERIMAGE) != 0)
            format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        if ((style & SS_NOPREFIX) != 0)
            format |= DT_NOPREFIX;
        std::string text = TextOf(window);
        DrawTextA(dc, text.c_str(), -1, &client, format);
        break;
    }
    }
    EndPaint(window, &paint);
}

} // namespace

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* state = StateFor<StaticState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_SETTEXT: {
        // The default procedure stores the text first, and then the repaint shows it. The default
        // procedure's result is passed back unchanged.
        LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    case STM_SETICON: {
        HICON previous = state->icon;
        // STM_SETICON swaps in the new icon and returns the previous handle.
        state->icon = reinterpret_cast<HICON>(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(state->icon);
    case STM_SETIMAGE: {
        LRESULT previous = 0;
        // Any image type other than IMAGE_BITMAP goes to the icon slot. STM_GETIMAGE reads the
        // slot back the same way.
        if (wParam == IMAGE_BITMAP) {
            previous = reinterpret_cast<LRESULT>(state->bitmap);
            state->bitmap = reinterpret_cast<HBITMAP>(lParam);
        } else {
            previous = reinterpret_cast<LRESULT>(state->icon);
            state->icon = reinterpret_cast<HICON>(lParam);
        }
        InvalidateRect(window, nullptr, TRUE);
        return previous;
    }
    case STM_GETIMAGE:
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(state->bitmap)
                                      : reinterpret_cast<LRESULT>(state->icon);
    case WM_NCHITTEST:
        // Without SS_NOTIFY the control is transparent to hit testing, so clicks reach the window
        // beneath. The click handlers below check the style again before notifying the parent.
        return (StyleOf(window) & SS_NOTIFY) != 0 ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
        if ((StyleOf(window) & SS_NOTIFY) != 0)
            CommandParent(window, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if ((StyleOf(window) & SS_NOTIFY) != 0)
            CommandParent(window, STN_DBLCLK);
        return 0;
    case WM_GETDLGCODE:
        // DLGC_STATIC marks the control to the dialog manager as one that takes no keyboard input.
        return DLGC_STATIC;
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        // Every other message, including painting, goes to CommonControlMessage, which receives
        // the font field and this control's Paint.
        return CommonControlMessage(window, message, wParam, lParam, state->font,
                                    [&] { Paint(window, *state); });
    }
}

} // namespace vsp::ui
