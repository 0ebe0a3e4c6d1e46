#pragma once
// The small windows beside a property-grid editor: the "..." button (PGN_MORE), the drop-down
// choices button and the pop-up choices list it opens. Buddies live in the grid's cache and
// are moved from row to row with the editor they stand beside (their owner).

#include "applet/common/property_grid.h"

class CInPlaceCtrl;

class CBuddyWnd : public CPropertyCtrlChildWnd {
    DECLARE_DYNAMIC(CBuddyWnd)
public:
    CInPlaceCtrl* GetOwnerEditor() const { return m_owner; }
    void SetOwnerEditor(CInPlaceCtrl* owner) { m_owner = owner; }

private:
    CInPlaceCtrl* m_owner = nullptr;
};

// An owner-drawn push button of (row height - 2) pixels square.
class CBuddyButton : public CBuddyWnd {
    DECLARE_DYNAMIC(CBuddyButton)
public:
    virtual void DrawItem(DRAWITEMSTRUCT* item) = 0;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    BOOL CreateButton(CPropertyCtrl* grid, UINT id, LPCSTR text);
};

class CMoreButton : public CBuddyButton {
    DECLARE_DYNCREATE(CMoreButton)
public:
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CChoisesButton : public CBuddyButton {
    DECLARE_DYNCREATE(CChoisesButton)
public:
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
};

// The pop-up list of named choices; it deletes itself when it closes.
class CChoisesList : public CListBox {
    DECLARE_DYNAMIC(CChoisesList)
public:
    static constexpr int kMinimumWidth = 100;
    static constexpr int kMaximumVisibleItems = 8;

    CChoisesList(CChoisesButton* button, CInPlaceCtrl* editor);
    // Creates, fills (PGN_FILLCHOICES) and shows the list under the editor's row; null (the
    // object gone again) when there is nothing to show.
    static CChoisesList* Open(CChoisesButton* button, CInPlaceCtrl* editor);
    void Close();

protected:
    void PostNcDestroy() override;
    void OnDestroy() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnCaptureChanged(CWnd* window) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

private:
    // Saves the selected choice (PGN_SAVING with the list, then PGN_SAVED); false when refused.
    bool Commit();
    void CommitAndClose();
    int ItemUnder(CPoint point, bool* outside) const;

    CChoisesButton* m_button;
    CInPlaceCtrl* m_editor;
    bool m_buttonDown = false;
    bool m_nonClientClick = false;
    bool m_closing = false;
};
