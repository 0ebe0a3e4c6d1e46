#pragma once
// CLinkStatic: a static control whose text may carry links written inline, as in
// "~More info...|Hvsp_msg_no_start_chars.htm~": a tilde, the link text, a bar, an action
// letter, the target, and a closing tilde (a link without a bar is a command link). The text is
// laid out in words (wrapped unless SS_LEFTNOWORDWRAP, centred with SS_CENTER and
// SS_CENTERIMAGE), links are drawn underlined in blue under a hand cursor, and a click on one
// runs its action:
//
//   (none) command  WM_COMMAND to the parent with the control's id and code 0
//   N      notify   WM_NOTIFY NMLINKSTATIC (code NM_CLICK) with the target text
//   S      shell    ShellExecute "open" of the target; refused unless the control allows it
//   W      WinHelp  the target read as a context number
//   H      help     ShowHelpTopic of the target
//
// Messages come from string tables, but may also carry outside text (a device server's
// answer); so shell links, which would start a program, are refused (with a beep) unless
// AllowShellLinks was called.

#include "platform/ui/afxwin.h"

#include <memory>
#include <vector>

enum LinkAction { kLinkCommand = 0, kLinkNotify = 1, kLinkShell = 2, kLinkWinHelp = 3, kLinkHelpTopic = 4 };

struct NMLINKSTATIC {
    NMHDR hdr;
    LPCSTR target;
};

class CLinkStatic : public CStatic {
    DECLARE_DYNAMIC(CLinkStatic)
public:
    struct Link {
        int action = kLinkCommand;
        CString target;
    };
    struct Segment {
        CRect rect;
        CString text; // empty for a filler
        Link* link = nullptr;
    };

    CLinkStatic();
    ~CLinkStatic() override;

    void AllowShellLinks(BOOL allow) { m_allowShellLinks = allow; }
    // Lays the text out again over the client area.
    void Layout();
    const std::vector<Segment>& GetSegments() const { return m_segments; }
    const std::vector<std::unique_ptr<Link>>& GetLinks() const { return m_links; }
    // The link under a point of the client area, or null.
    Link* LinkAt(CPoint point) const;
    void RunLink(const Link& link);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void PreSubclassWindow() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void MakeFonts(HFONT from);

    std::vector<Segment> m_segments;
    std::vector<std::unique_ptr<Link>> m_links;
    HCURSOR m_hand = nullptr;
    COLORREF m_textColour;
    COLORREF m_linkColour = RGB(0, 0, 255);
    COLORREF m_backColour;
    CBrush m_backBrush;
    CFont m_normalFont;
    CFont m_underlinedFont;
    BOOL m_allowShellLinks = FALSE;
};
