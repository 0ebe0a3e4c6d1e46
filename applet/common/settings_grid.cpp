// The settings grid: its answers to the grid's edit notifications, status updates, and the
// exchange that fills one grid.

#include "applet/common/settings_grid.h"

#include "applet/common/common_resources.h"
#include "applet/common/config_methods.h"
#include "applet/common/expr_minmax_machine.h"
#include "applet/common/inplace_editors.h"

#include <cctype>
#include <climits>

IMPLEMENT_DYNAMIC(CConfigCtrl, CPropertyCtrl)
IMPLEMENT_DYNAMIC(CConfigCtrlExchange, CConfigExchange)

namespace {

// CfgEditor::None, and any value not listed, give null: a row without an editor class.
const CRuntimeClass* EditorClassOf(CfgEditor editor) {
    switch (editor) {
    case CfgEditor::Static:
        return RUNTIME_CLASS(CInPlaceStatic);
    case CfgEditor::Edit:
        return RUNTIME_CLASS(CInPlaceEdit);
    case CfgEditor::IpAddress:
        return RUNTIME_CLASS(CInPlaceIp);
    case CfgEditor::Ethernet:
        return RUNTIME_CLASS(CInPlaceEthernet);
    case CfgEditor::None:
        break;
    }
    return nullptr;
}

// The first choice (in file order) equal to the value, or null.
const CConfigChoice* MatchingChoice(const CConfigItem& item, const CConfigValue& value) {
    // Choices are compared through Compare, in the order the item holds them.
    for (const CConfigChoice& choice : item.GetChoices())
        if (choice.value->Compare(&value) == 0)
            return &choice;
    return nullptr;
}

// The largest value of a type's spin, or 0 for a type without a range.
int SpinMaximum(CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_CHAR:
        return 127;
    case CFG_SHORT:
        return 32767;
    case CFG_LONG:
    case CFG_INT:
    case CFG_DWORD:
        // 32-bit types are capped at INT_MAX because the spin range is an int. Types without a
        // case, such as strings, make SpinRange answer -1.
        return INT_MAX;
    case CFG_BYTE:
        return 255;
    case CFG_WORD:
        return 65535;
    default:
        return 0;
    }
}

} // namespace

// The row gets the three buddy bits of the item's flags. `m_userData` holds the value, which
// Notify, Saved and UpdateStatuses cast back. The caller decides ownership; ExchangeValue marks
// the row as owned by the grid.
CPropertyRow* CConfigCtrl::MakeRow(CConfigValue* value) {
    CConfigItem* item = value->GetOwner();
    auto* row = new CPropertyRow(item->GetDescription(), item->GetDisplayText());
    row->m_indent = item->GetIndent();
    row->m_editorClass = EditorClassOf(item->GetEditor());
    row->m_buddyFlags = item->GetFlags() & (PRB_MORE | PRB_CHOICES | PRB_SPIN);
    row->m_userData = value;
    return row;
}

LRESULT CConfigCtrl::Notify(int code, int row, CInPlaceCtrl* editor, void* param) {
    CPropertyRow* item = GetRow(row);
    auto* value = item != nullptr ? static_cast<CConfigValue*>(item->m_userData) : nullptr;
    // Rows without a value, such as section rows inserted with null user data, go to the base
    // handling.
    if (value == nullptr)
        return CPropertyCtrl::Notify(code, row, editor, param);
    CConfigItem* setting = value->GetOwner();
    switch (code) {
    case PGN_LOADING:
        // When the value equals one of the choices, a non-static editor starts from the value's
        // own text rather than the row's display text.
        if (dynamic_cast<CInPlaceStatic*>(editor) == nullptr && MatchingChoice(*setting, *value) != nullptr)
            item->m_valueText = value->ToString();
        return 0;
    case PGN_FILLCHOICES: {
        auto* list = static_cast<CListBox*>(param);
        for (const CConfigChoice& choice : setting->GetChoices()) {
            int index = list->AddString(choice.name);
            // The item data is the choice's value pointer, still owned by the item; PGN_SAVING
            // reads it back. The list selection follows the matching choice.
            list->SetItemData(index, reinterpret_cast<DWORD_PTR>(choice.value.get()));
            if (choice.value->Compare(value) == 0)
                list->SetCurSel(index);
        }
        return 0;
    }
    case PGN_SAVING: {
        // Modified is set first. A null param means no choices list, so 0 lets the edit go on to
        // PGN_SAVED. With no selection, 1 ends the save with nothing changed.
        setting->SetModified(TRUE);
        if (param == nullptr)
            return 0;
        auto* list = static_cast<CListBox*>(param);
        int selected = list->GetCurSel();
        if (selected < 0)
            return 1;
        // The chosen value is copied into the setting, and the row shows the choice name. The
        // statuses of the other settings are then refreshed.
        value->Assign(reinterpret_cast<const CConfigValue*>(list->GetItemData(selected)));
        list->GetText(selected, item->m_valueText);
        UpdateStatuses(setting);
        return 1;
    }
    case PGN_SAVED:
        return Saved(row, editor, param);
    case PGN_ENDEDIT:
        item->m_valueText = setting->GetDisplayText();
        return 0;
    case PGN_MORE:
        // After the method runs, the row text is refreshed and the editor is restarted so it shows
        // the changed value.
        RunConfigMethod(this, setting, value);
        item->m_valueText = value->ToString();
        return editor != nullptr ? editor->StartEdit() : 0;
    case PGN_SPINRANGE:
        return SpinRange(setting, static_cast<PROPERTYSPINRANGE*>(param));
    case PGN_TEXTLIMIT:
        *static_cast<int*>(param) = setting->GetMaxLength();
        return 1;
    default:
        return CPropertyCtrl::Notify(code, row, editor, param);
    }
}

LRESULT CConfigCtrl::Saved(int row, CInPlaceCtrl* editor, void* param) {
    CPropertyRow* item = GetRow(row);
    auto* value = static_cast<CConfigValue*>(item->m_userData);
    CConfigItem* setting = value->GetOwner();
    // Static editors skip parsing and validation. For the others, -1 refuses the edit after a
    // message: first when the text does not parse, then when the validator returns refusal text.
    if (dynamic_cast<CInPlaceStatic*>(editor) == nullptr) {
        CString caption = LoadCommonString(IDS_INVALID_SETTING);
        if (!value->FromString(item->m_valueText)) {
            MessageBox(LoadCommonString(IDS_NOT_A_NUMBER), caption, MB_ICONHAND);
            return -1;
        }
        CString refusal = setting->EvalValidator();
        if (!refusal.IsEmpty()) {
            MessageBox(refusal, caption, MB_ICONHAND);
            return -1;
        }
    }
    if (param == nullptr)
        item->m_valueText = setting->GetDisplayText();
    UpdateStatuses(setting);
    return 0;
}

LRESULT CConfigCtrl::SpinRange(CConfigItem* item, PROPERTYSPINRANGE* range) {
    int maximum = SpinMaximum(item->GetType());
    if (maximum == 0)
        return -1;
    // The range defaults to 0 up to the type's maximum. Validator bounds then override it, and
    // exclusive bounds move inward by one: an exclusive minimum of 5 gives 6. INT_MAX or INT_MIN
    // stay as they are, since moving them would overflow.
    range->min = 0;
    range->max = maximum;
    if (!item->GetValidatorExpression().IsEmpty()) {
        CConfigExprExtractMinMaxMachine extractor(&item->GetStringPool());
        ExprValue low;
        ExprValue high;
        DWORD found = extractor.Extract(item->GetValue(), item->GetValidatorCode(), &low, &high);
        if ((found & EXPR_RANGE_MIN) != 0) {
            int bound = extractor.IntOf(low);
            range->min = (found & EXPR_RANGE_MIN_INCLUSIVE) != 0 || bound == INT_MAX ? bound : bound + 1;
        }
        if ((found & EXPR_RANGE_MAX) != 0) {
            int bound = extractor.IntOf(high);
            range->max = (found & EXPR_RANGE_MAX_INCLUSIVE) != 0 || bound == INT_MIN ? bound : bound - 1;
        }
        // The extractor works in the item's string pool, which is trimmed once extraction is done.
        item->TrimStringPool();
    }
    range->accel = item->GetSpinSteps();
    return 1;
}

void CConfigCtrl::UpdateStatuses(CConfigItem* skip) {
    for (int row = 0; row < GetRowCount(); ++row) {
        CPropertyRow* item = GetRow(row);
        auto* value = static_cast<CConfigValue*>(item->m_userData);
        if (value == nullptr)
            continue;
        CConfigItem* setting = value->GetOwner();
        // The setting just edited is skipped, as are settings without a status expression.
        if (setting == skip || setting->GetStatusExpression().IsEmpty())
            continue;
        CString status = setting->EvalStatus();
        // Only the first letter counts, in any case. "I" makes the row read-only and shows
        // "(irrelevant)". "F10" sets the value from "10" and makes the row read-only. "A" marks
        // the value in the attention colour. Any other text clears the state.
        char letter = status.IsEmpty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(status[0])));
        if (letter == 'I') {
            item->m_state = PRS_READONLY;
            item->m_valueText = "(irrelevant)";
        } else {
            if (letter == 'F')
                value->FromString(status.Mid(1));
            item->m_valueText = setting->GetDisplayText();
            if (letter == 'A') {
                item->m_state = PRS_VALUECOLOR;
                item->m_valueColor = kAttentionColour;
            } else {
                item->m_state = letter == 'F' ? PRS_READONLY : 0;
            }
        }
        // Every row that is not skipped is repainted.
        InvalidateRow(row);
    }
}

BOOL CConfigCtrlExchange::Exchange(CConfig* config) {
    // The rows edit the values in place through `m_userData`, so loading back only has to commit
    // the edit in progress. Storing rebuilds the grid from scratch.
    if (!IsStoring())
        return m_grid->CommitEdit();
    m_grid->RemoveAll();
    return CConfigExchange::Exchange(config);
}

BOOL CConfigCtrlExchange::OpenGroup(LPCSTR name, BOOL create) {
    // A section row is appended only when create is TRUE, and the result is always TRUE.
    if (create)
        m_grid->InsertSection(-1, name, nullptr);
    return TRUE;
}

BOOL CConfigCtrlExchange::ExchangeValue(LPCSTR, void* data, CfgType type, CConfigValue* value) {
    // Loading has nothing to read from the grid, so every value reports success.
    if (!IsStoring())
        return TRUE;
    if (CfgTypeCode(type) == CFG_GROUP) {
        // A group item becomes a section row titled with its description.
        OpenGroup(static_cast<CConfigItem*>(data)->GetDescription(), TRUE);
        return TRUE;
    }
    if (value != nullptr) {
        CPropertyRow* row = CConfigCtrl::MakeRow(value);
        // The grid owns appended rows; a call without a CConfigValue adds no row.
        row->m_owned = TRUE;
        m_grid->InsertRow(-1, row);
    }
    return TRUE;
}
