// The link-text control: parsing, layout in words, painting and the link actions.

#include "applet/common/link_text.h"

#include "applet/common/product_settings.h"
#include "platform/ui/window_description.h"
#include "platform/win32/crt32.h"
#include "platform/win32/module.h"

#include <cctype>
#include <string>

// Shows a static text in which spans between tildes are clickable links. Layout parses the window
// text into words and breaks, creating the Link objects, then lays them out as measured segments
// that, together with blank fillers, cover the client area. OnPaint draws and fills those
// segments, and the cursor and click handlers find the link under a point through them. Layout
// reruns whenever the text, font or size changes and rebuilds m_links, so the links the segments
// point at belong to the current layout only.
IMPLEMENT_DYNAMIC(CLinkStatic, CStatic)

namespace {

constexpr UINT kHandCursorId = 106;

// One word of the text (with the blank that ends it) or a line break.
struct Piece {
    std::string text;
    CLinkStatic::Link* link = nullptr;
    bool lineBreak = false;
};

// The letter after the bar picks the action in either case; any other letter means a command.
int ActionOf(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'H':
        return kLinkHelpTopic;
    case 'N':
        return kLinkNotify;
    case 'S':
        return kLinkShell;
    case 'W':
        return kLinkWinHelp;
    default:
        return kLinkCommand;
    }
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Splits the text into pieces, creating one Link for each tilde that opens a span. Inside a span,
// a bar starts the action letter and target, read up to the next tilde. For example, "See
// ~help|Hcontents~ now" yields "See ", then the linked "help" with a help-topic action and target
// contents, then " " and "now".
std::vector<Piece> Parse(const std::string& text, std::vector<std::unique_ptr<CLinkStatic::Link>>& links) {
    std::vector<Piece> pieces;
    CLinkStatic::Link* current = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '~') {
            if (current == nullptr) {
                links.push_back(std::make_unique<CLinkStatic::Link>());
                current = links.back().get();
            } else {
                current = nullptr;
            }
            ++i;
            continue;
        }
        if (current != nullptr && c == '|') {
            ++i;
            // A tilde right after the bar leaves the action as it was and the target empty.
            if (i < text.size() && text[i] != '~')
                current->action = ActionOf(text[i++]);
            size_t end = text.find('~', i);
            current->target = text.substr(i, end == std::string::npos ? std::string::npos : end - i).c_str();
            // Stops on the closing tilde so that the next pass ends the link.
            i = end == std::string::npos ? text.size() : end;
            continue;
        }
        if (c == '\r' || c == '\n') {
            pieces.push_back(Piece{"", nullptr, true});
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !IsBlank(text[j]) && text[j] != '~' &&
               !(current != nullptr && text[j] == '|'))
            ++j;
        // A word keeps one following blank, but never a CR or LF, which must reach the break case.
        if (j < text.size() && IsBlank(text[j]) && text[j] != '\r' && text[j] != '\n')
            ++j;
        if (j == i)
            ++j;
        pieces.push_back(Piece{text.substr(i, j - i), current, false});
        i = j;
    }
    return pieces;
}

} // namespace

// The hand cursor is copied from the loaded module so that it outlives FreeLibrary, and the copy
// is destroyed with the control. Without it, the up-arrow cursor is used.
CLinkStatic::CLinkStatic()
    : m_textColour(GetSysColor(COLOR_WINDOWTEXT)), m_backColour(GetSysColor(COLOR_BTNFACE)) {
    m_backBrush.CreateSolidBrush(m_backColour);
    MakeFonts(nullptr);
    if (HMODULE help = LoadLibraryA("winhlp32.exe")) {
        if (HCURSOR hand = LoadCursorA(help, MAKEINTRESOURCEA(kHandCursorId)))
            m_hand = CopyIcon(hand);
        FreeLibrary(help);
    }
    if (m_hand == nullptr)
        m_hand = CopyIcon(LoadCursorA(nullptr, IDC_UPARROW));
}

CLinkStatic::~CLinkStatic() {
    if (m_hand != nullptr)
        DestroyCursor(m_hand);
}

void CLinkStatic::MakeFonts(HFONT from) {
    LOGFONTA font{};
    ::GetObjectA(from != nullptr ? from : GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    m_normalFont.DeleteObject();
    m_underlinedFont.DeleteObject();
    m_normalFont.CreateFontIndirect(&font);
    font.lfUnderline = TRUE;
    m_underlinedFont.CreateFontIndirect(&font);
}

void CLinkStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    // A static without SS_NOTIFY gets no mouse clicks, so its links could not run.
    ModifyStyle(0, SS_NOTIFY);
    Layout();
    // Where a person clicks each link: its first piece, under its whole text.
    vsp::ui::SetWindowDescriber(m_hWnd, [this](vsp::ui::WindowDescription& description) {
        for (const std::unique_ptr<Link>& link : m_links) {
            vsp::ui::WindowSpot spot;
            bool first = true;
            for (const Segment& segment : m_segments) {
                if (segment.link != link.get())
                    continue;
                spot.text += segment.text.Str();
                if (first)
                    spot.rect = segment.rect;
                first = false;
            }
            if (!first)
                description.spots.push_back(std::move(spot));
        }
    });
}

void CLinkStatic::Layout() {
    m_segments.clear();
    m_links.clear();
    if (m_hWnd == nullptr)
        return;
    CString text;
    GetWindowText(text);
    DWORD style = GetStyle();
    // The text wraps only when both masked style bits are clear.
    const bool wrap = (style & 0xC) == 0;
    const bool centre = (style & SS_CENTER) != 0;
    const bool middle = (style & SS_CENTERIMAGE) != 0;
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    dc.SelectObject(&m_normalFont);
    const int lineHeight = dc.GetTextExtent("|", 1).cy;
    const int width = client.Width();

    std::vector<Piece> pieces = Parse(text.Str(), m_links);
    int x = 0;
    int y = 0;
    size_t lineStart = 0;
    bool lineHasContent = false;
    // Centring shifts the line's segments by half the spare width: a 120-pixel line in 200 pixels
    // moves by 40. Blank segments then fill the gap on the left and the rest of the line, so
    // painting covers the whole row.
    auto finishLine = [&] {
        int shift = centre ? std::max((width - x) / 2, 0) : 0;
        for (size_t i = lineStart; i < m_segments.size(); ++i)
            m_segments[i].rect.OffsetRect(shift, 0);
        if (shift > 0)
            m_segments.push_back(Segment{CRect(0, y, shift, y + lineHeight), CString(), nullptr});
        if (x + shift < width)
            m_segments.push_back(Segment{CRect(x + shift, y, width, y + lineHeight), CString(), nullptr});
        y += lineHeight;
        x = 0;
        lineStart = m_segments.size();
        lineHasContent = false;
    };
    for (const Piece& piece : pieces) {
        if (piece.lineBreak) {
            finishLine();
            continue;
        }
        int pieceWidth = dc.GetTextExtent(piece.text.c_str(), static_cast<int>(piece.text.size())).cx;
        // A break comes only after some content, so a word wider than the control sits alone on
        // its line and overflows.
        if (wrap && lineHasContent && x + pieceWidth > width)
            finishLine();
        // Adjacent pieces with the same link, null included, merge into one segment; the content
        // check keeps the merge from reaching a filler of the previous line.
        if (lineHasContent && m_segments.back().link == piece.link) {
            Segment& last = m_segments.back();
            last.text += piece.text.c_str();
            last.rect.right += pieceWidth;
        } else {
            m_segments.push_back(
                Segment{CRect(x, y, x + pieceWidth, y + lineHeight), CString(piece.text), piece.link});
        }
        x += pieceWidth;
        lineHasContent = true;
    }
    // A text that ends in a break adds no empty last line.
    if (lineHasContent)
        finishLine();
    // With SS_CENTERIMAGE the block moves down by half the spare height and a blank band fills the
    // top; another band fills what remains below.
    int shift = middle ? std::max((client.Height() - y) / 2, 0) : 0;
    if (shift > 0) {
        for (Segment& segment : m_segments)
            segment.rect.OffsetRect(0, shift);
        m_segments.push_back(Segment{CRect(0, 0, width, shift), CString(), nullptr});
    }
    if (y + shift < client.Height())
        m_segments.push_back(Segment{CRect(0, y + shift, width, client.Height()), CString(), nullptr});
}

// Blank fillers have no link, so only the text of a link can match.
CLinkStatic::Link* CLinkStatic::LinkAt(CPoint point) const {
    for (const Segment& segment : m_segments)
        if (segment.link != nullptr && segment.rect.PtInRect(point))
            return segment.link;
    return nullptr;
}

void CLinkStatic::RunLink(const Link& link) {
    HWND parent = ::GetParent(m_hWnd);
    UINT id = static_cast<UINT>(GetDlgCtrlID());
    // A command sends WM_COMMAND with the control id and code 0, and a notify sends NM_CLICK
    // carrying the target. A shell link opens its target only when m_allowShellLinks is set and
    // beeps otherwise. A WinHelp link takes its target as a context number.
    switch (link.action) {
    case kLinkCommand:
        if (parent != nullptr)
            ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(m_hWnd));
        break;
    case kLinkNotify: {
        NMLINKSTATIC record{{m_hWnd, id, NM_CLICK}, link.target};
        if (parent != nullptr)
            ::SendMessageA(parent, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&record));
        break;
    }
    case kLinkShell:
        if (!m_allowShellLinks) {
            MessageBeep(MB_ICONEXCLAMATION);
            break;
        }
        ShellExecuteA(nullptr, "open", link.target, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case kLinkWinHelp:
        WinHelpA(m_hWnd, "", HELP_CONTEXT, static_cast<ULONG_PTR>(crt32::atol(link.target)));
        break;
    case kLinkHelpTopic:
        ShowHelpTopic(link.target);
        break;
    default:
        break;
    }
}

LRESULT CLinkStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base stores the new text before Layout reads it.
    if (message == WM_SETTEXT) {
        LRESULT result = CStatic::WindowProc(message, wParam, lParam);
        Layout();
        Invalidate();
        return result;
    }
    if (message == WM_SETFONT) {
        // The fonts are rebuilt before the base handles the message, so the new layout measures
        // with the new font.
        MakeFonts(reinterpret_cast<HFONT>(wParam));
        LRESULT result = CStatic::WindowProc(message, wParam, lParam);
        Layout();
        Invalidate();
        return result;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

void CLinkStatic::OnSize(UINT type, int cx, int cy) {
    CStatic::OnSize(type, cx, cy);
    Layout();
    Invalidate();
}

// Layout covers the client area with segments and OnPaint fills the blank ones, so no separate
// erase is needed.
BOOL CLinkStatic::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CLinkStatic::OnPaint() {
    CPaintDC dc(this);
    dc.SetBkColor(m_backColour);
    for (const Segment& segment : m_segments) {
        CRect rect = segment.rect;
        if (segment.text.IsEmpty()) {
            dc.FillRect(&rect, &m_backBrush);
            continue;
        }
        dc.SelectObject(segment.link != nullptr ? &m_underlinedFont : &m_normalFont);
        dc.SetTextColor(segment.link != nullptr ? m_linkColour : m_textColour);
        dc.DrawText(segment.text, &rect, 0);
    }
}

BOOL CLinkStatic::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    // OnSetCursor gets no point, so the cursor's screen position is turned into client
    // coordinates.
    POINT point{};
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    if (LinkAt(point) != nullptr) {
        ::SetCursor(m_hand);
        return TRUE;
    }
    return CStatic::OnSetCursor(window, hitTest, message);
}

void CLinkStatic::OnLButtonDown(UINT, CPoint point) {
    if (Link* link = LinkAt(point))
        RunLink(*link);
}
