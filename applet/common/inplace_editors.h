#pragma once
// The in-place editors of the property grid: the child window laid over the value of the
// current row. One editor object exists per editor class and grid; it loads the row's value
// text, lets the user change it and saves it back, announcing each step to the grid's parent
// through the grid's Notify (PGN_LOADING ... PGN_ENDEDIT, PGN_SPINRANGE, PGN_TEXTLIMIT), so
// that the parent can refuse, take over or check it. A refused commit keeps the editor open on
// its row.
//
// Editors by the settings files' control keywords: STATIC CInPlaceStatic (read-only text),
// EDIT CInPlaceEdit (with an optional spin), IPCTRL CInPlaceIp (four dotted bytes),
// ETHERNETCTRL CInPlaceEthernet (six dotted bytes).

#include "applet/common/dotted_edit.h"
#include "applet/common/property_buddies.h"
#include "applet/common/property_grid.h"

#include <vector>

class CChoisesList;

class CInPlaceCtrl : public CPropertyCtrlChildWnd {
    DECLARE_DYNAMIC(CInPlaceCtrl)
public:
    static constexpr int kMinimumWidth = 20;

    // Starts editing a row: loads it (StartEdit), adds the buddies, places and shows the
    // editor; FALSE (editor hidden) when loading was refused or failed.
    virtual BOOL BeginEdit(int row);
    // Ends editing, saving first when asked; FALSE (editing goes on) when the save fails.
    virtual BOOL EndEdit(BOOL save);
    // Lays the editor and its buddies over the value part of the row.
    virtual void Reposition();
    virtual void CreateBuddies();
    virtual BOOL LoadText() = 0;
    virtual void OnLoadFailed();
    virtual BOOL SaveText() = 0;
    virtual void OnSaveFailed();

    // Loads the row (PGN_LOADING, LoadText, PGN_LOADED) and clears the modified flag.
    BOOL StartEdit();
    // Saves a modified value (PGN_SAVING, SaveText, PGN_SAVED); TRUE when nothing changed.
    BOOL CommitText();

    CPropertyCtrl* GetGrid() const { return m_grid; }
    int GetRowIndex() const { return m_rowIndex; }
    CPropertyRow* GetRow() const { return m_row; }
    BOOL IsModified() const { return m_modified; }
    void SetModified(BOOL modified) { m_modified = modified; }
    CChoisesList* GetChoicesList() const { return m_choicesList; }
    void SetChoicesList(CChoisesList* list) { m_choicesList = list; }
    const std::vector<CBuddyWnd*>& GetBuddies() const { return m_buddies; }
    // The buddy of a class beside the editor now, or null.
    CBuddyWnd* FindBuddy(const CRuntimeClass* buddyClass) const;

    BOOL PreTranslateMessage(MSG* message) override;

protected:
    LRESULT NotifyGrid(int code, void* param);
    void AddBuddy(CBuddyWnd* buddy);
    // Remembers the grid (the editor's parent) when the window is made.
    void SetGrid(CPropertyCtrl* grid) { m_grid = grid; }

    void OnDestroy() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;

    int m_minimumWidth = kMinimumWidth;

private:
    CPropertyCtrl* m_grid = nullptr;
    int m_rowIndex = -1;
    CPropertyRow* m_row = nullptr;
    std::vector<CBuddyWnd*> m_buddies;
    int m_buddyWidth = 0;
    CChoisesList* m_choicesList = nullptr;
    BOOL m_modified = FALSE;
};

class CInPlaceStatic : public CInPlaceCtrl {
    DECLARE_DYNCREATE(CInPlaceStatic)
public:
    CInPlaceStatic();
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
    BOOL LoadText() override;
    BOOL SaveText() override { return TRUE; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CBrush m_windowBrush;
};

class CInPlaceEdit : public CInPlaceCtrl {
    DECLARE_DYNCREATE(CInPlaceEdit)
public:
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
    BOOL LoadText() override;
    BOOL SaveText() override;
    void CreateBuddies() override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    void OnSetFocus(CWnd* previous) override;
};

// A container with a dotted-number edit of n parts (child id 0xE900).
class CInPlaceByteCtrl : public CInPlaceCtrl {
    DECLARE_DYNAMIC(CInPlaceByteCtrl)
public:
    static constexpr int kWidthPerByte = 23;

    explicit CInPlaceByteCtrl(int bytes);
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
    BOOL LoadText() override;
    BOOL SaveText() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CDottedEdit& GetDottedEdit() { return m_dotted; }

protected:
    void OnSize(UINT type, int cx, int cy) override;
    void OnSetFocus(CWnd* previous) override;

private:
    int m_bytes;
    CDottedEdit m_dotted;
};

class CInPlaceIp : public CInPlaceByteCtrl {
    DECLARE_DYNCREATE(CInPlaceIp)
public:
    CInPlaceIp() : CInPlaceByteCtrl(4) {}
};

class CInPlaceEthernet : public CInPlaceByteCtrl {
    DECLARE_DYNCREATE(CInPlaceEthernet)
public:
    CInPlaceEthernet() : CInPlaceByteCtrl(6) {}
};

// The up-down control beside an edit row with the spin flag.
class CSpinWnd : public CBuddyWnd {
    DECLARE_DYNCREATE(CSpinWnd)
public:
    BOOL Create(CPropertyCtrl* grid, UINT id) override;
};
