#pragma once
// Described settings on screen. CConfigCtrl is the property grid bound to settings: each value
// row carries its setting's value object, and the grid answers the edit notifications itself:
// it parses and validates typed text (refusals are message boxes, and the editor stays open),
// offers the named choices, runs the method dialogs, gives spin ranges from the validators, and
// re-evaluates the other rows' status expressions after each change (status "I" makes a row
// irrelevant and read-only, "F<text>" forces its value and locks it, "A" draws it in dark red).
//
// Two exchanges fill the controls from any settings object: CConfigCtrlExchange one grid,
// CConfigTabExchange a tab control with a page per group and an "All" page last. Storing builds
// the rows; loading only commits the open editor, since the values live in the items all along
// (so the settings object must outlive the rows).

#include "applet/common/config_object.h"
#include "applet/common/config_value.h"
#include "applet/common/property_grid.h"

#include <memory>
#include <vector>

class CConfigCtrl : public CPropertyCtrl {
    DECLARE_DYNAMIC(CConfigCtrl)
public:
    // The dark red of rows whose status says "A" (attention).
    static constexpr COLORREF kAttentionColour = RGB(128, 0, 0);

    LRESULT Notify(int code, int row, CInPlaceCtrl* editor, void* param) override;
    // Re-evaluates the status of every row but the skipped item's.
    void UpdateStatuses(CConfigItem* skip);

    // A row for a setting's value object: its description, display text, indent, editor and
    // buddies. The caller owns it (and inserts it).
    static CPropertyRow* MakeRow(CConfigValue* value);

private:
    LRESULT Saved(int row, CInPlaceCtrl* editor, void* param);
    LRESULT SpinRange(CConfigItem* item, PROPERTYSPINRANGE* range);
};

class CConfigCtrlExchange : public CConfigExchange {
    DECLARE_DYNAMIC(CConfigCtrlExchange)
public:
    CConfigCtrlExchange(BOOL store, CConfigCtrl* grid, BOOL fail = FALSE)
        : CConfigExchange(store, fail), m_grid(grid) {}

    BOOL Exchange(CConfig* config) override;
    BOOL OpenGroup(LPCSTR name, BOOL create) override;
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override;

private:
    CConfigCtrl* m_grid;
};

// The tab control that owns the settings pages and the rows they share.
class CConfigTabCtrl : public CTabCtrl {
    DECLARE_DYNAMIC(CConfigTabCtrl)
public:
    ~CConfigTabCtrl() override;

    // A new (hidden) page over the tab control's area, its tab before "All".
    CConfigCtrl* AddPage(LPCSTR title);
    void RemoveAll();
    CConfigCtrl* GetCurrentPage() const;
    void ShowCurrentTab();
    // Keeps a row that two pages show.
    void AddSharedRow(CPropertyRow* row);
    const std::vector<std::unique_ptr<CConfigCtrl>>& GetPages() const { return m_pages; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    std::vector<std::unique_ptr<CConfigCtrl>> m_pages;
    std::vector<std::unique_ptr<CPropertyRow>> m_sharedRows;
};

class CConfigTabExchange : public CConfigExchange {
    DECLARE_DYNAMIC(CConfigTabExchange)
public:
    CConfigTabExchange(BOOL store, CConfigTabCtrl* tabs, BOOL fail = FALSE)
        : CConfigExchange(store, fail), m_tabs(tabs) {}

    BOOL Exchange(CConfig* config) override;
    BOOL OpenGroup(LPCSTR name, BOOL create) override;
    BOOL ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) override;

private:
    CConfigTabCtrl* m_tabs;
    CConfigCtrl* m_allPage = nullptr;
    CConfigCtrl* m_groupPage = nullptr;
};
