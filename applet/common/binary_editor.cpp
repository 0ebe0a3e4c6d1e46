// The binary-value editor's panes, their synchronisation and the data exchange.

#include "applet/common/binary_editor.h"

#include "applet/common/common_resources.h"

#include <cctype>
#include <cstdio>

IMPLEMENT_DYNAMIC(CHexEditPane, CColorEdit)
IMPLEMENT_DYNAMIC(CHexCharsPane, CHexEditPane)
IMPLEMENT_DYNAMIC(CHexDigitsPane, CHexEditPane)

std::string HexEditText(const BYTE* bytes, size_t count) {
    // Each byte takes three characters, and the trailing blank is kept: {0x0A, 0xFF} gives "0A FF
    // ", and a count of 0 gives "". The four-byte pair holds two digits, the blank and the
    // terminating NUL.
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02X ", bytes[i]);
        text += pair;
    }
    return text;
}

std::vector<BYTE> ParseHexEditText(const std::string& text) {
    std::vector<BYTE> bytes;
    size_t at = 0;
    for (;;) {
        // Any run of non-hex characters is skipped. A lone digit makes a byte by itself, so "A B"
        // gives 0x0A 0x0B and "ABC" gives 0xAB 0x0C, while text with no digits gives an empty
        // vector.
        while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) == 0)
            ++at;
        if (at >= text.size())
            return bytes;
        size_t digits = 1;
        if (at + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1])) != 0)
            digits = 2;
        bytes.push_back(static_cast<BYTE>(std::stoi(text.substr(at, digits), nullptr, 16)));
        at += digits;
    }
}

// Each pane learns its partner and the pair, so the notification handlers can reach both panes.
CHexEditPair::CHexEditPair() {
    m_chars.Join(this, &m_digits);
    m_digits.Join(this, &m_chars);
}

void CHexEditPane::Join(CHexEditPair* pair, CHexEditPane* other) {
    m_pair = pair;
    m_other = other;
}

void CHexEditPane::ResetColours() {
    SetColor(0, -1, m_normalColour);
}

void CHexEditPane::Highlight(int from, int to) {
    // The whole other pane is first reset to the normal colour, and then only the range clipped to
    // its last character is highlighted. If from > to or from is past the end, the pane is only
    // reset.
    m_updating = true;
    int count = m_other->GetCount();
    if (count > 0) {
        m_other->SetColor(0, -1, m_normalColour);
        if (from <= to && from < count)
            m_other->SetColor(from, std::min(to, count - 1), m_highlightColour);
    }
    m_updating = false;
}

void CHexEditPane::InclusiveSelection(int* first, int* last) const {
    int start = 0;
    int end = 0;
    GetSel(&start, &end);
    // A caret with no selection counts as a one-character selection at the caret. Otherwise the
    // exclusive end is turned into the last selected index.
    if (start == end) {
        *first = *last = GetCaret();
    } else {
        *first = start;
        *last = end - 1;
    }
}

BOOL CHexEditPane::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message != WM_COMMAND)
        return FALSE;
    switch (HIWORD(wParam)) {
    case EN_CHANGE:
        // SyncText and SyncSelection set the sending pane's m_updating while they write into the
        // other pane. The other pane's own EN_CHANGE or EN_SELCHANGE is then ignored here, which
        // stops the two panes from writing back and forth.
        if (!m_other->IsUpdating())
            SyncText();
        break;
    case EN_SELCHANGE:
        if (!m_other->IsUpdating())
            SyncSelection();
        break;
    case EN_KILLFOCUS:
        // Leaving either pane regenerates the hexadecimal pane from the characters pane, so loose
        // input such as "a  b" is rewritten as "0A 0B ".
        m_other->ResetColours();
        m_pair->m_chars.SyncText();
        break;
    default:
        return FALSE;
    }
    // The dialog hears of the change as well.
    return FALSE;
}

void CHexCharsPane::SyncSelection() {
    int first = 0;
    int last = 0;
    InclusiveSelection(&first, &last);
    // Byte i sits at columns 3i and 3i + 1 of the hex pane, so bytes 2 to 3 highlight columns 6 to
    // 10.
    Highlight(first * 3, last * 3 + 1);
}

void CHexCharsPane::SyncText() {
    std::vector<BYTE> bytes = GetBytes();
    std::string text = HexEditText(bytes.data(), bytes.size());
    m_updating = true;
    m_other->SetText(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
    m_updating = false;
}

void CHexDigitsPane::SyncSelection() {
    int first = 0;
    int last = 0;
    // Worked example: columns 2 to 7 give (2 + 1) / 3 = 1 to 7 / 3 = 2, so bytes 1 to 2. A
    // selection of only column 2 (a blank) gives 1 to 0, which highlights nothing.
    InclusiveSelection(&first, &last);
    // Pair i covers the text from 3i to 3i + 2 (its blank included).
    Highlight((first + 1) / 3, last / 3);
}

void CHexDigitsPane::SyncText() {
    std::vector<BYTE> text = GetBytes();
    // The hex text is parsed into bytes, and those bytes are written raw into the characters pane.
    std::vector<BYTE> bytes = ParseHexEditText(std::string(text.begin(), text.end()));
    m_updating = true;
    m_other->SetText(bytes.data(), static_cast<int>(bytes.size()));
    m_updating = false;
}

void DDX_HexEdit(CDataExchange* exchange, UINT charactersId, UINT digitsId, CHexEditPair& pair,
                 CByteBuffer* value, BOOL allowEmpty, UINT emptyMessageId) {
    auto* oemFont = CFont::FromHandle(GetStockObject(OEM_FIXED_FONT));
    // The controls are subclassed only on the first exchange; later exchanges reuse the bound
    // windows.
    if (pair.m_chars.m_hWnd == nullptr) {
        DDX_Control(exchange, static_cast<int>(charactersId), pair.m_chars);
        pair.m_chars.SetFont(oemFont, FALSE);
    }
    if (pair.m_digits.m_hWnd == nullptr) {
        DDX_Control(exchange, static_cast<int>(digitsId), pair.m_digits);
        pair.m_digits.SetFont(oemFont, FALSE);
        // CES_HEXONLY makes the digits pane accept only typed hex digits and blanks.
        pair.m_digits.ModifyStyle(0, CES_HEXONLY);
    }
    if (!exchange->m_bSaveAndValidate) {
        // Loading fills both panes directly, with the digits pane taking the formatted text and
        // the characters pane taking the raw bytes.
        std::string text = HexEditText(value->Data(), value->Length());
        pair.m_digits.SetText(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
        pair.m_chars.SetText(value->Data(), static_cast<int>(value->Length()));
        return;
    }
    // PrepareCtrl on the digits id ties a refusal to the hexadecimal pane.
    exchange->PrepareCtrl(static_cast<int>(digitsId));
    std::vector<BYTE> digits = pair.m_digits.GetBytes();
    std::vector<BYTE> bytes = ParseHexEditText(std::string(digits.begin(), digits.end()));
    // The size limit is checked before emptiness. Both are checked on the parsed bytes, not on the
    // typed text.
    if (bytes.size() > static_cast<size_t>(kHexEditMaximumBytes)) {
        CString message;
        message.Format(LoadCommonString(IDS_VALUE_TOO_LONG), kHexEditMaximumBytes);
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        exchange->Fail();
    }
    if (bytes.empty()) {
        if (!allowEmpty) {
            AfxMessageBox(emptyMessageId, MB_OK);
            exchange->Fail();
        }
        value->Empty();
        return;
    }
    // Assign returns FALSE when no block can be had, and the buffer then keeps its old bytes.
    if (!value->Assign(bytes.data(), static_cast<DWORD>(bytes.size())))
        exchange->Fail();
}
