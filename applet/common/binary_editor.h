#pragma once
// The binary-value editor: two CColorEdit panes showing the same bytes, as characters and as
// hexadecimal pairs ("%02X " each, the last included). A change in one pane is written into the
// other; the bytes selected in one are highlighted (blue) in the other; leaving either pane
// rewrites the hexadecimal pane in its regular form. DDX_HexEdit binds a pair to a CByteBuffer.

#include "applet/common/byte_buffer.h"
#include "applet/common/color_edit.h"

#include <string>
#include <vector>

class CHexEditPair;

class CHexEditPane : public CColorEdit {
    DECLARE_DYNAMIC(CHexEditPane)
public:
    CHexEditPane() = default;

    void Join(CHexEditPair* pair, CHexEditPane* other);
    // Maps this pane's selection to the other pane and highlights it there.
    virtual void SyncSelection() = 0;
    // Writes this pane's content into the other pane.
    virtual void SyncText() = 0;
    void ResetColours();
    bool IsUpdating() const { return m_updating; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    // Colours the other pane: normal before `from`, highlighted from..to, normal after.
    void Highlight(int from, int to);
    // The selection with its last character inclusive, or the character at the caret.
    void InclusiveSelection(int* first, int* last) const;

    CHexEditPair* m_pair = nullptr;
    CHexEditPane* m_other = nullptr;
    COLORREF m_normalColour = GetSysColor(COLOR_WINDOWTEXT);
    COLORREF m_highlightColour = RGB(0, 0, 255);
    bool m_updating = false;
};

class CHexCharsPane : public CHexEditPane {
    DECLARE_DYNAMIC(CHexCharsPane)
public:
    void SyncSelection() override;
    void SyncText() override;
};

class CHexDigitsPane : public CHexEditPane {
    DECLARE_DYNAMIC(CHexDigitsPane)
public:
    void SyncSelection() override;
    void SyncText() override;
};

// The two panes of one editor, the characters pane first.
class CHexEditPair {
public:
    CHexEditPair();
    CHexEditPair(const CHexEditPair&) = delete;
    CHexEditPair& operator=(const CHexEditPair&) = delete;

    CHexCharsPane m_chars;
    CHexDigitsPane m_digits;
};

// The most bytes a value may have.
constexpr int kHexEditMaximumBytes = 260;

// Each byte as two upper-case digits and a blank.
std::string HexEditText(const BYTE* bytes, size_t count);
// Reads hexadecimal text: non-digits are skipped, then one or two digits make a byte.
std::vector<BYTE> ParseHexEditText(const std::string& text);

// Binds the panes of the ids to a byte buffer: loading shows the bytes, saving parses the
// hexadecimal pane. An empty value is refused with the message of emptyMessageId unless empty
// is allowed; a value of more than 260 bytes is refused with a message, never cut.
void DDX_HexEdit(CDataExchange* exchange, UINT charactersId, UINT digitsId, CHexEditPair& pair,
                 CByteBuffer* value, BOOL allowEmpty, UINT emptyMessageId);
