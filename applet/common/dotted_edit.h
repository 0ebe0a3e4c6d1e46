#pragma once
// CDottedEdit: a fixed number (up to six) of decimal byte fields separated by dots, for IPv4
// addresses (four) and MAC addresses in the system's dotted-decimal form (six). Each field
// takes up to three digits; a third digit moves the focus to the next field, and a value of 256
// or more becomes 255 in place. Every change is passed to the parent as EN_CHANGE.

#include "platform/ui/afxwin.h"

#include <array>
#include <memory>

class CDottedEdit : public CWnd {
    DECLARE_DYNAMIC(CDottedEdit)
public:
    static constexpr int kMaximumParts = 6;
    static constexpr UINT kFirstPartId = 0xE900;
    static constexpr UINT kSeparatorId = 0xFFFF;
    static constexpr int kMinimumPitch = 23;

    explicit CDottedEdit(int parts);
    ~CDottedEdit() override;

    // Creates the control over a placeholder item of the parent, with that item's rectangle.
    BOOL CreateOverItem(DWORD exStyle, DWORD style, UINT placeholderId, CWnd* parent, UINT id);
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Part i shows the number at the i-th dot-separated place (not a number: 0; missing: 0).
    void SetText(LPCSTR text);
    // The parts joined by "." (an empty part reads as 0).
    void GetText(CString* text) const;
    int GetPartCount() const { return m_partCount; }
    CEdit& Part(int index) { return *m_parts[static_cast<size_t>(index)]; }

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCT create) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnSetFocus(CWnd* previous) override;
    void OnEnable(BOOL enable) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT controlType) override;

private:
    void FocusPart(int index, int caret);

    int m_partCount;
    std::array<std::unique_ptr<CEdit>, kMaximumParts> m_parts;
    std::array<std::unique_ptr<CStatic>, kMaximumParts - 1> m_separators;
    CBrush m_enabledBrush;
    CBrush m_disabledBrush;
    CBrush* m_background = nullptr;
};

// Exchanges the dotted text with the control of the id (a CDottedEdit attached to it).
void DDX_DottedEdit(CDataExchange* exchange, UINT id, CString* value);
