// The start/stop character, select-character, destination table and destination entry dialogs.

#include "applet/ports/char_dialogs.h"

#include "applet/common/common_resources.h"
#include "applet/common/config_methods.h"
#include "applet/common/mac_text.h"
#include "applet/common/product_settings.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_templates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

IMPLEMENT_DYNAMIC(CSelectCharDlg, CDialog)
IMPLEMENT_DYNAMIC(CStartStopCharsDlg, CDialog)
IMPLEMENT_DYNAMIC(CDestinationEntryDlg, CDialog)
IMPLEMENT_DYNAMIC(CDestinationTableDlg, CDialog)

namespace {

// A one-byte text of the character itself. The lists' column 0 holds this text, and DoDataExchange
// and EditRow read its first byte back as the character.
CString CharacterText(BYTE character) {
    return CString(static_cast<char>(character), 1);
}

// Two lower-case hex digits, so 65 gives "0x41", a form ParseCode reads back.
CString HexText(BYTE character) {
    CString text;
    text.Format("0x%02x", character);
    return text;
}

// The length comes from the buffer, not from a terminator, so every byte of the buffer is shown.
CString BytesAsCharacters(const CByteBuffer& bytes) {
    return CString(reinterpret_cast<LPCSTR>(bytes.Data()), static_cast<int>(bytes.Length()));
}

// The first selected row, or -1 when nothing is selected.
int SelectedRow(CListCtrl& list) {
    return list.GetNextItem(-1, LVNI_SELECTED);
}

// Clamps to the last row. Deleting row 2 of three rows and then selecting row 2 selects row 1
// instead; an empty list gets no selection.
void SelectRow(CListCtrl& list, int row) {
    if (row >= list.GetItemCount())
        row = list.GetItemCount() - 1;
    if (row >= 0)
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

} // namespace

// Select character.

CSelectCharDlg::CSelectCharDlg(CWnd* parent) : CDialog(IDD_SELECT_CHAR, parent) {
    // Starts from the default GUI font, so only the weight differs.
    LOGFONTA font{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = 900;
    // Owned by the dialog and deleted in the destructor, which allows for a null handle.
    m_boldFont = ::CreateFontIndirectA(&font);
}

CSelectCharDlg::~CSelectCharDlg() {
    if (m_boldFont != nullptr)
        ::DeleteObject(m_boldFont);
}

// Trims white space at both ends and takes a "0x" or "0X" prefix only when something follows it.
// It then needs 1 to 8 digits of that base. "0x41" gives 4*16+1 = 65 and " 65 " gives 65. "0x"
// alone is read as decimal and fails on the x, and "256" fails the range check. On failure
// *character is left untouched.
BOOL CSelectCharDlg::ParseCode(LPCSTR text, BYTE* character) {
    std::string code = text != nullptr ? text : "";
    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back())))
        code.pop_back();
    size_t at = 0;
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at])))
        ++at;
    code.erase(0, at);
    int base = 10;
    if (code.size() > 2 && code[0] == '0' && (code[1] == 'x' || code[1] == 'X')) {
        base = 16;
        code.erase(0, 2);
    }
    // At most eight digits keeps value inside 32-bit unsigned range in either base before the 255
    // check.
    if (code.empty() || code.size() > 8)
        return FALSE;
    unsigned value = 0;
    for (char c : code) {
        const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                      : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit)
            return FALSE;
        // Decimal digits map to 0-9, and letters, which pass only in base 16, map to 10-15 through
        // their lower-case form.
        value = value * static_cast<unsigned>(base) +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                          ? c - '0'
                                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    if (value > 255)
        return FALSE;
    *character = static_cast<BYTE>(value);
    return TRUE;
}

BOOL CSelectCharDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CWnd* frame = GetDlgItem(IDC_SELECT_FRAME);
    CRect area;
    frame->GetWindowRect(&area);
    ScreenToClient(&area);
    // The grid takes the placeholder frame's rectangle, converted from screen coordinates to this
    // dialog's client coordinates.
    m_grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, area, this,
                    IDC_SELECT_GRID);
    m_grid.SetCharacterFont(m_boldFont);
    // Only the code colour of normal and selected cells is changed; the rest of each colour set is
    // kept.
    CByteGrid::CellColours normal = m_grid.GetCellColours(CByteGrid::CellState::Normal);
    normal.code = RGB(0, 0, 0xFF);
    m_grid.SetCellColours(CByteGrid::CellState::Normal, normal);
    CByteGrid::CellColours selected = m_grid.GetCellColours(CByteGrid::CellState::Selected);
    selected.code = RGB(0xFF, 0xFF, 0);
    m_grid.SetCellColours(CByteGrid::CellState::Selected, selected);
    // The grid starts on the character the caller put in m_character before DoModal.
    m_grid.SetSelection(m_character, FALSE);
    SendDlgItemMessage(IDC_SELECT_SPIN, UDM_SETBUDDY,
                       reinterpret_cast<WPARAM>(GetDlgItem(IDC_SELECT_COUNT)->m_hWnd));
    // The spin's range is 0 through portkey::kMostPostCharacters.
    SendDlgItemMessage(IDC_SELECT_SPIN, UDM_SETRANGE32, 0, portkey::kMostPostCharacters);
    // The count controls show only when the caller asked for a count, as for a stop character.
    for (int id : {IDC_SELECT_COUNT_LABEL, IDC_SELECT_COUNT, IDC_SELECT_SPIN})
        GetDlgItem(id)->ShowWindow(m_showCount ? SW_SHOW : SW_HIDE);
    m_grid.SetFocus();
    // FALSE because focus has already been placed on the grid.
    return FALSE;
}

void CSelectCharDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // On load only the code and count texts are written; the grid's selection is set separately in
    // OnInitDialog.
    if (!exchange->m_bSaveAndValidate) {
        SetDlgItemText(IDC_SELECT_CODE, HexText(m_character));
        SetDlgItemInt(IDC_SELECT_COUNT, static_cast<UINT>(m_count), TRUE);
        return;
    }
    // Any integer: only the spin stops at 16, a count typed past it is the count.
    if (m_showCount)
        DDX_Text(exchange, IDC_SELECT_COUNT, m_count);
    // Makes the code edit the control that gets focus when Fail throws.
    exchange->PrepareEditCtrl(IDC_SELECT_CODE);
    CString code;
    GetDlgItemText(IDC_SELECT_CODE, code);
    // A code that does not parse shows the message and Fail throws, so the dialog stays open and
    // m_character keeps its previous value.
    if (!ParseCode(code, &m_character)) {
        AfxMessageBox(IDS_INVALID_ASCII, MB_ICONEXCLAMATION);
        exchange->Fail();
    }
}

BOOL CSelectCharDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // EN_CHANGE also arrives from the first exchange inside CDialog::OnInitDialog, before the grid
    // exists, hence the window check.
    if (LOWORD(wParam) == IDC_SELECT_CODE && HIWORD(wParam) == EN_CHANGE &&
        m_grid.m_hWnd != nullptr) {
        CString code;
        GetDlgItemText(IDC_SELECT_CODE, code);
        BYTE character = 0;
        // Text that does not parse yet, such as a half-typed "0x", leaves the grid as it is. The
        // grid moves only when it shows some other character, so the edit and the grid do not keep
        // setting each other.
        if (ParseCode(code, &character) && character != m_grid.GetSelection())
            m_grid.SetSelection(character, FALSE);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CSelectCharDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == static_cast<UINT_PTR>(IDC_SELECT_GRID)) {
        // Keeps the code edit in step with the grid's selection.
        if (header->code == BGN_SELCHANGE) {
            SetDlgItemText(IDC_SELECT_CODE,
                           HexText(reinterpret_cast<const NMBYTEGRID*>(lParam)->newSelection));
            return TRUE;
        }
        if (header->code == NM_DBLCLK) {
            // A double-click accepts as OK does, so the exchange still validates the code.
            OnOK();
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

void RegisterSelectCharDialog() {
    // The caller's byte seeds the dialog and is overwritten only on OK. The DoModal result is
    // returned either way.
    SetCharDialogRunner([](CWnd* parent, BYTE* character) {
        CSelectCharDlg dialog(parent);
        dialog.m_character = *character;
        INT_PTR result = dialog.DoModal();
        if (result == IDOK)
            *character = dialog.m_character;
        return result;
    });
}

// Start/stop characters.

CStartStopCharsDlg::CStartStopCharsDlg(CWnd* parent, CPortConfig* config, BOOL readOnly)
    : CDialog(IDD_START_STOP_CHARS, parent), m_config(config), m_readOnly(readOnly),
      m_startOnAny(config->StartOnAny), m_forceNewPacket(config->ForceNewPacket) {}

// TRUE when the "only" radio is checked. Start characters apply only then, and only then can their
// buttons be used.
BOOL CStartStopCharsDlg::StartOnly() const {
    return IsDlgButtonChecked(IDC_CHARS_ONLY) == BST_CHECKED;
}

// Start rows have two columns and stop rows a third holding the count. A row at or past the end is
// appended; any other row is overwritten in place.
void CStartStopCharsDlg::SetRow(int listId, int row, BYTE character, int count) {
    CListCtrl& list = listId == IDC_CHARS_START_LIST ? m_startList : m_stopList;
    if (row >= list.GetItemCount())
        row = list.InsertItem(row, CharacterText(character));
    else
        list.SetItemText(row, 0, CharacterText(character));
    list.SetItemText(row, 1, HexText(character));
    if (listId == IDC_CHARS_STOP_LIST) {
        CString text;
        text.Format("%d", count);
        list.SetItemText(row, 2, text);
    }
}

BOOL CStartStopCharsDlg::OnInitDialog() {
    // Subclassed before CDialog::OnInitDialog, so both lists are attached before the first
    // exchange runs.
    m_startList.SubclassDlgItem(IDC_CHARS_START_LIST, this);
    m_stopList.SubclassDlgItem(IDC_CHARS_STOP_LIST, this);
    CDialog::OnInitDialog();
    for (CListCtrl* list : {&m_startList, &m_stopList}) {
        list->InsertColumn(0, PanelString(IDS_COLUMN_CHAR), LVCFMT_LEFT, 40);
        list->InsertColumn(1, PanelString(IDS_COLUMN_HEX), LVCFMT_LEFT, 40);
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    }
    m_stopList.InsertColumn(2, PanelString(IDS_COLUMN_POST_CHARS), LVCFMT_LEFT, 64);
    // The lists hold the working copy; m_config is rewritten from them only when the dialog ends
    // with OK.
    for (BYTE character : m_config->StartChars)
        SetRow(IDC_CHARS_START_LIST, m_startList.GetItemCount(), character, 0);
    for (const EndChar& end : m_config->EndChars)
        SetRow(IDC_CHARS_STOP_LIST, m_stopList.GetItemCount(), end.Character, end.PostCharCount);
    SelectRow(m_startList, 0);
    SelectRow(m_stopList, 0);
    // Read-only disables every editing control, both radios and the check box included.
    if (m_readOnly)
        for (int id : {IDC_CHARS_ADD_START, IDC_CHARS_EDIT_START, IDC_CHARS_DELETE_START,
                       IDC_CHARS_ADD_STOP, IDC_CHARS_EDIT_STOP, IDC_CHARS_DELETE_STOP,
                       IDC_CHARS_FORCE_NEW, IDC_CHARS_ANY, IDC_CHARS_ONLY})
            GetDlgItem(id)->EnableWindow(FALSE);
    // Runs after CDialog::OnInitDialog, whose exchange has set the radio, so the start buttons
    // follow the loaded mode.
    ApplyRadioRule();
    return TRUE;
}

// In read-only mode the start buttons stay disabled whatever the radio shows.
void CStartStopCharsDlg::ApplyRadioRule() {
    if (m_readOnly)
        return;
    for (int id : {IDC_CHARS_ADD_START, IDC_CHARS_EDIT_START, IDC_CHARS_DELETE_START})
        GetDlgItem(id)->EnableWindow(StartOnly());
}

void CStartStopCharsDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // Radio index 0 is "any" and 1 is "only", the inverse of m_startOnAny. For example,
    // m_startOnAny 1 loads index 0.
    int startOnly = m_startOnAny ? 0 : 1;
    DDX_Radio(exchange, IDC_CHARS_ANY, startOnly);
    DDX_Check(exchange, IDC_CHARS_FORCE_NEW, m_forceNewPacket);
    if (!exchange->m_bSaveAndValidate)
        return;
    // Start-only mode with an empty start list needs the person's confirmation. Any answer but Yes
    // makes Fail throw, which leaves m_config untouched.
    if (startOnly == 1 && m_startList.GetItemCount() == 0 &&
        AfxMessageBox(IDS_NO_START_CHARS, MB_YESNO | MB_ICONQUESTION) != IDYES)
        exchange->Fail();
    // Converts the radio index back, so "only" (1) stores StartOnAny 0.
    m_startOnAny = startOnly == 1 ? 0 : 1;
    m_config->StartOnAny = m_startOnAny;
    m_config->ForceNewPacket = m_forceNewPacket;
    // Each list is rebuilt in row order from the rows on screen. A character is the first byte of
    // column 0, and a stop character's count is column 2 read with atoi.
    m_config->StartChars.clear();
    for (int row = 0; row < m_startList.GetItemCount(); ++row) {
        CString text = m_startList.GetItemText(row, 0);
        m_config->StartChars.push_back(text.IsEmpty() ? 0 : static_cast<BYTE>(text[0]));
    }
    m_config->EndChars.clear();
    for (int row = 0; row < m_stopList.GetItemCount(); ++row) {
        CString text = m_stopList.GetItemText(row, 0);
        m_config->EndChars.push_back({text.IsEmpty() ? BYTE{0} : static_cast<BYTE>(text[0]),
                                      std::atoi(m_stopList.GetItemText(row, 2))});
    }
}

void CStartStopCharsDlg::AddStart() {
    // Refused in "any" mode, as the disabled buttons are. The kMaximumStartChars limit is checked
    // before the chooser opens.
    if (m_readOnly || !StartOnly())
        return;
    if (m_startList.GetItemCount() >= kMaximumStartChars) {
        AfxMessageBox(IDS_TOO_MANY_START_CHARS, MB_ICONEXCLAMATION);
        return;
    }
    CSelectCharDlg select(this);
    if (select.DoModal() == IDOK)
        SetRow(IDC_CHARS_START_LIST, m_startList.GetItemCount(), select.m_character, 0);
}

void CStartStopCharsDlg::AddStop() {
    // Stop characters can be added in either mode, and their chooser shows the count.
    if (m_readOnly)
        return;
    if (m_stopList.GetItemCount() >= kMaximumEndChars) {
        AfxMessageBox(IDS_TOO_MANY_STOP_CHARS, MB_ICONEXCLAMATION);
        return;
    }
    CSelectCharDlg select(this);
    select.m_showCount = TRUE;
    if (select.DoModal() == IDOK)
        SetRow(IDC_CHARS_STOP_LIST, m_stopList.GetItemCount(), select.m_character, select.m_count);
}

void CStartStopCharsDlg::EditRow(int listId) {
    CListCtrl& list = listId == IDC_CHARS_START_LIST ? m_startList : m_stopList;
    const int row = SelectedRow(list);
    // Start rows cannot be edited in "any" mode. A start row's count stays unused because SetRow
    // writes no count column for that list.
    if (m_readOnly || row < 0 || (listId == IDC_CHARS_START_LIST && !StartOnly()))
        return;
    CSelectCharDlg select(this);
    CString text = list.GetItemText(row, 0);
    select.m_character = text.IsEmpty() ? 0 : static_cast<BYTE>(text[0]);
    if (listId == IDC_CHARS_STOP_LIST) {
        select.m_showCount = TRUE;
        // Seeds the chooser's count from column 2 so the person edits the current value.
        select.m_count = std::atoi(list.GetItemText(row, 2));
    }
    if (select.DoModal() == IDOK)
        SetRow(listId, row, select.m_character, select.m_count);
}

void CStartStopCharsDlg::DeleteRows(int listId) {
    CListCtrl& list = listId == IDC_CHARS_START_LIST ? m_startList : m_stopList;
    if (m_readOnly || (listId == IDC_CHARS_START_LIST && !StartOnly()))
        return;
    const int first = SelectedRow(list);
    if (first < 0)
        return;
    // Deletes every selected row, walking from the end so that a removal does not shift rows still
    // to be checked. Afterwards the row where the first selection stood is selected, clamped by
    // SelectRow.
    for (int row = list.GetItemCount() - 1; row >= 0; --row)
        if (list.GetItemState(row, LVIS_SELECTED) != 0)
            list.DeleteItem(row);
    SelectRow(list, first);
}

BOOL CStartStopCharsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only button clicks are handled here; every other command goes to CDialog.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_CHARS_ANY:
        case IDC_CHARS_ONLY:
            ApplyRadioRule();
            return TRUE;
        case IDC_CHARS_ADD_START:
            AddStart();
            return TRUE;
        case IDC_CHARS_ADD_STOP:
            AddStop();
            return TRUE;
        case IDC_CHARS_EDIT_START:
            EditRow(IDC_CHARS_START_LIST);
            return TRUE;
        case IDC_CHARS_EDIT_STOP:
            EditRow(IDC_CHARS_STOP_LIST);
            return TRUE;
        case IDC_CHARS_DELETE_START:
            DeleteRows(IDC_CHARS_START_LIST);
            return TRUE;
        case IDC_CHARS_DELETE_STOP:
            DeleteRows(IDC_CHARS_STOP_LIST);
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CStartStopCharsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    const int id = static_cast<int>(header->idFrom);
    if (id == IDC_CHARS_START_LIST || id == IDC_CHARS_STOP_LIST) {
        if (header->code == NM_DBLCLK) {
            EditRow(id);
            return TRUE;
        }
        // Insert adds to the list the key came from, and Delete removes that list's selection.
        // Every key notification from either list is reported handled with result 0.
        if (header->code == LVN_KEYDOWN) {
            const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
            if (key == VK_INSERT)
                id == IDC_CHARS_START_LIST ? AddStart() : AddStop();
            else if (key == VK_DELETE)
                DeleteRows(id);
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CStartStopCharsDlg::OnHelpInfo(HELPINFO* help) {
    // F1 opens the outbound-packets help topic and is not passed on.
    ShowHelpTopic("vsp_outbound_packets.htm");
    return TRUE;
}

void EditStartStopChars(CWnd* parent, CPortConfig* config, BOOL readOnly) {
    // The dialog changes config only when it ends with OK.
    CStartStopCharsDlg(parent, config, readOnly).DoModal();
}

// Destination entry.

CDestinationEntryDlg::CDestinationEntryDlg(CWnd* parent, DestinationEntry* entry)
    : CDialog(IDD_DESTINATION_ENTRY, parent), m_entry(entry), m_destination(nullptr) {}

BOOL CDestinationEntryDlg::OnInitDialog() {
    // Must be set before creation, because the child's own first exchange reads the address.
    m_destination.m_address = &m_entry->Address;
    m_destination.CreateOverFrame(this, IDC_ENTRY_FRAME);
    // Placed after the substitute hex edit in z-order, so tabbing reaches the address after that
    // edit.
    if (CWnd* substHex = GetDlgItem(IDC_ENTRY_SUBST_HEX))
        m_destination.SetWindowPos(substHex, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Runs after the child exists, so this dialog's first exchange also loads the child through
    // DoDataExchange.
    return CDialog::OnInitDialog();
}

void CDestinationEntryDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_HexEdit(exchange, IDC_ENTRY_SWITCH_CHARS, IDC_ENTRY_SWITCH_HEX, m_switch,
                &m_entry->SwitchID, FALSE, IDS_SWITCH_STRING_EMPTY);
    DDX_HexEdit(exchange, IDC_ENTRY_SUBST_CHARS, IDC_ENTRY_SUBST_HEX, m_subst, &m_entry->SubstID,
                TRUE, 0);
    // An address that does not read keeps the dialog open rather than the old one in place.
    if (m_destination.m_hWnd != nullptr &&
        !m_destination.UpdateData(exchange->m_bSaveAndValidate) && exchange->m_bSaveAndValidate)
        exchange->Fail();
}

// Destination table.

CDestinationTableDlg::CDestinationTableDlg(CWnd* parent, DestinationTable* table, BOOL readOnly)
    : CDialog(IDD_DESTINATION_TABLE, parent), m_table(table), m_entries(table->Entries),
      m_readOnly(readOnly), m_prefix(table->SwitchPrefix) {}

CString CDestinationTableDlg::DestinationText(const DestinationEntry& entry) {
    CString text;
    const DestinationAddress& address = entry.Address;
    if (address.MacIpMapping)
        text.Format("MAC %s:%d", static_cast<LPCSTR>(address.Ethernet), address.Port);
    else
        text.Format("IP %d.%d.%d.%d:%d", static_cast<int>(address.Ip >> 24),
                    static_cast<int>((address.Ip >> 16) & 0xFF),
                    static_cast<int>((address.Ip >> 8) & 0xFF), static_cast<int>(address.Ip & 0xFF),
                    address.Port);
    return text;
}

// Row i of the list always shows m_entries[i]. Insert adds that row; otherwise its three texts are
// replaced.
void CDestinationTableDlg::FillRow(int row, BOOL insert) {
    const DestinationEntry& entry = m_entries[static_cast<size_t>(row)];
    if (insert)
        m_list.InsertItem(row, BytesAsCharacters(entry.SwitchID));
    else
        m_list.SetItemText(row, 0, BytesAsCharacters(entry.SwitchID));
    m_list.SetItemText(row, 1, BytesAsCharacters(entry.SubstID));
    m_list.SetItemText(row, 2, DestinationText(entry));
}

BOOL CDestinationTableDlg::OnInitDialog() {
    m_list.SubclassDlgItem(IDC_TABLE_LIST, this);
    CDialog::OnInitDialog();
    m_list.InsertColumn(0, "Switch", LVCFMT_LEFT, 50);
    m_list.InsertColumn(1, "Subst", LVCFMT_LEFT, 50);
    m_list.InsertColumn(2, "Destination", LVCFMT_LEFT, 140);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (size_t row = 0; row < m_entries.size(); ++row)
        FillRow(static_cast<int>(row), TRUE);
    if (m_readOnly) {
        // The colour edits know no read-only state: disabled, they cannot be changed either.
        for (int id : {IDC_TABLE_PREFIX_CHARS, IDC_TABLE_PREFIX_HEX, IDC_TABLE_ADD, IDC_TABLE_EDIT,
                       IDC_TABLE_DELETE})
            GetDlgItem(id)->EnableWindow(FALSE);
    }
    return TRUE;
}

void CDestinationTableDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_HexEdit(exchange, IDC_TABLE_PREFIX_CHARS, IDC_TABLE_PREFIX_HEX, m_prefixPair, &m_prefix,
                FALSE, IDS_SWITCH_STRING_EMPTY);
    // Only on OK do the working copies replace the table's prefix and entries, so Cancel leaves
    // the table as it was.
    if (exchange->m_bSaveAndValidate) {
        m_table->SwitchPrefix = m_prefix;
        m_table->Entries = m_entries;
    }
}

void CDestinationTableDlg::EditSelected() {
    const int row = SelectedRow(m_list);
    // The range check keeps a selected row without a matching entry from indexing past the vector.
    if (m_readOnly || row < 0 || row >= static_cast<int>(m_entries.size()))
        return;
    // Edits a copy, so Cancel in the entry dialog leaves the row unchanged.
    DestinationEntry edited = m_entries[static_cast<size_t>(row)];
    if (CDestinationEntryDlg(this, &edited).DoModal() != IDOK)
        return;
    m_entries[static_cast<size_t>(row)] = std::move(edited);
    FillRow(row, FALSE);
}

BOOL CDestinationTableDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_TABLE_ADD: {
            if (m_readOnly)
                return TRUE;
            // A new entry starts from NewDestinationEntry and is kept only on OK. It is appended
            // to both the vector and the list, which keeps their indexes matched.
            DestinationEntry entry = NewDestinationEntry();
            if (CDestinationEntryDlg(this, &entry).DoModal() == IDOK) {
                m_entries.push_back(std::move(entry));
                FillRow(static_cast<int>(m_entries.size()) - 1, TRUE);
            }
            return TRUE;
        }
        case IDC_TABLE_EDIT:
            EditSelected();
            return TRUE;
        case IDC_TABLE_DELETE: {
            const int row = SelectedRow(m_list);
            if (!m_readOnly && row >= 0 && row < static_cast<int>(m_entries.size())) {
                // Erased from the vector and the list at the same index, keeping row i matched to
                // entry i.
                m_entries.erase(m_entries.begin() + row);
                m_list.DeleteItem(row);
            }
            return TRUE;
        }
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CDestinationTableDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A double-click on the table edits the selected entry as the Edit button does.
    if (static_cast<int>(header->idFrom) == IDC_TABLE_LIST && header->code == NM_DBLCLK) {
        EditSelected();
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CDestinationTableDlg::OnHelpInfo(HELPINFO* help) {
    // F1 opens the multi-destination help topic and is not passed on.
    ShowHelpTopic("vsp_multi_destination.htm");
    return TRUE;
}

void EditDestinationTable(CWnd* parent, DestinationTable* table, BOOL readOnly) {
    CDestinationTableDlg(parent, table, readOnly).DoModal();
}
