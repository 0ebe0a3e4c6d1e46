#pragma once
// The dialogs for the parts of a port's settings that do not fit on its pages: the start and
// stop characters of the packetiser (CStartStopCharsDlg, 1003), one character with an optional
// post-character count (CSelectCharDlg, 1004), the multi-destination table with its switch
// prefix (CDestinationTableDlg, 1061) and one of its entries (CDestinationEntryDlg, 1060).
// Each changes the settings only when it ends with OK. User-interface thread only.

#include "applet/common/binary_editor.h"
#include "applet/common/byte_chooser.h"
#include "applet/ports/destination_dlg.h"
#include "applet/ports/port_config.h"
#include "platform/ui/afxwin.h"

class CSelectCharDlg : public CDialog {
    DECLARE_DYNAMIC(CSelectCharDlg)
public:
    explicit CSelectCharDlg(CWnd* parent = nullptr);
    ~CSelectCharDlg() override;

    BYTE m_character = 0;
    int m_count = 0;
    BOOL m_showCount = FALSE;

    // "0x41", "0X41", "65" and "0x0041" read alike; FALSE for anything else or a value past 255.
    static BOOL ParseCode(LPCSTR text, BYTE* character);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CByteGrid m_grid;
    HFONT m_boldFont = nullptr;
};

// Makes CSelectCharDlg (without the count) the dialog of the described settings' CHARDLG
// method, the "..." button of a character setting in a settings grid.
void RegisterSelectCharDialog();

class CStartStopCharsDlg : public CDialog {
    DECLARE_DYNAMIC(CStartStopCharsDlg)
public:
    CStartStopCharsDlg(CWnd* parent, CPortConfig* config, BOOL readOnly);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnHelpInfo(HELPINFO* help) override;

private:
    void ApplyRadioRule();
    void AddStart();
    void AddStop();
    void EditRow(int listId);
    void DeleteRows(int listId);
    void SetRow(int listId, int row, BYTE character, int count);
    BOOL StartOnly() const;

    CPortConfig* m_config;
    BOOL m_readOnly;
    int m_startOnAny = 1;
    int m_forceNewPacket = 0;
    CListCtrl m_startList;
    CListCtrl m_stopList;
};

class CDestinationEntryDlg : public CDialog {
    DECLARE_DYNAMIC(CDestinationEntryDlg)
public:
    CDestinationEntryDlg(CWnd* parent, DestinationEntry* entry);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;

private:
    DestinationEntry* m_entry;
    CHexEditPair m_switch;
    CHexEditPair m_subst;
    CDSDestinationDlg m_destination;
};

class CDestinationTableDlg : public CDialog {
    DECLARE_DYNAMIC(CDestinationTableDlg)
public:
    CDestinationTableDlg(CWnd* parent, DestinationTable* table, BOOL readOnly);

    // The third column's text of an entry.
    static CString DestinationText(const DestinationEntry& entry);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnHelpInfo(HELPINFO* help) override;

private:
    void FillRow(int row, BOOL insert);
    void EditSelected();

    DestinationTable* m_table;
    std::vector<DestinationEntry> m_entries;
    BOOL m_readOnly;
    CByteBuffer m_prefix;
    CHexEditPair m_prefixPair;
    CListCtrl m_list;
};

// The dialogs as the property pages open them.
void EditStartStopChars(CWnd* parent, CPortConfig* config, BOOL readOnly);
void EditDestinationTable(CWnd* parent, DestinationTable* table, BOOL readOnly);
