#pragma once
// Described settings: one line of a settings description file as an item (CConfigItem) with its
// name, type, presentation and rules, and a value object (CConfigValue family) that holds the
// current value and knows how to compare, copy, print and parse it.
//
// Every item of a value type has its value object from the moment it exists; only group items
// have none (they mark where a group starts). Types without a value class (CFG_UINT and unknown
// codes) cannot become items at all.
//
// Items, their values and their string pools belong to the thread that uses the described
// settings object (the user-interface thread, or a device-server exchange's worker while it
// runs the object); they are never used by two threads at once and hold no lock.

#include "applet/common/cfg_type.h"
#include "applet/common/expr_types.h"
#include "platform/ui/mfc_core.h"

#include <cstdarg>
#include <memory>
#include <vector>

class CConfigExchange;
class CConfigItem;

// The value object of an item. The base (used by no type) compares as -1, ignores Assign and
// TakeArg, prints the empty text and fails FromString.
class CConfigValue {
public:
    explicit CConfigValue(CConfigItem* owner) : m_owner(owner) {}
    CConfigValue(const CConfigValue&) = delete;
    CConfigValue& operator=(const CConfigValue&) = delete;
    virtual ~CConfigValue() = default;

    // -1, 0, 1 as this value is below, equal to or above the other (of the same type).
    virtual int Compare(const CConfigValue* other) const { return -1; }
    virtual void Assign(const CConfigValue* other) {}
    // Assigns from the next argument of a variable argument list: an int for integer types, a
    // double for floating types, an LPCSTR for strings, a const CByteBuffer* for binary values.
    virtual void TakeArg(va_list* arguments) {}
    virtual CString ToString() const { return CString(); }
    // FALSE leaves the value unchanged.
    virtual BOOL FromString(LPCSTR text) { return FALSE; }

    CConfigItem* GetOwner() const { return m_owner; }
    // The owner's type word, which governs every conversion.
    CfgType GetType() const;
    // The value in memory, as the type word's code says (a number, a CString, a CByteBuffer).
    void* GetData() { return m_data; }
    const void* GetData() const { return m_data; }

protected:
    void SetData(void* data) { m_data = data; }

private:
    CConfigItem* m_owner;
    void* m_data = nullptr;
};

// The in-place editor of an item's grid row ("C" key).
enum class CfgEditor {
    None,      // no editor: "NULL", or no "C" key
    Static,    // "STATIC": read-only text, choices only
    Edit,      // "EDIT"
    IpAddress, // "IPCTRL": four dotted bytes
    Ethernet,  // "ETHERNETCTRL": six dotted bytes
};

// The dialog that edits an item's value ("M" key).
enum class CfgMethod {
    None,
    CharDialog,    // "CHARDLG": character chooser
    NotifyBitmask, // "NBITMASK": notification bit mask
    HexDialog,     // "HEXDLG": placeholder
};

// Item flags.
constexpr DWORD CFG_ITEM_METHOD = 0x01;
constexpr DWORD CFG_ITEM_CHOICES = 0x02;
constexpr DWORD CFG_ITEM_SPIN = 0x10;

struct CConfigChoice {
    CString name;
    std::unique_ptr<CConfigValue> value;
};

class CConfigItem : public CObject {
    DECLARE_DYNAMIC(CConfigItem)
public:
    // A new item with its value object (initial value 0, empty text or empty buffer); null for
    // a type that has no value class. Group items have no value.
    static std::unique_ptr<CConfigItem> Create(LPCSTR name, CfgType type);
    ~CConfigItem() override;

    // Groups: exchange->ExchangeValue(name, this item, CFG_GROUP, null), nothing else. Values:
    // ExchangeValue with the value's data, type word and value object; when that fails while the
    // exchange's fail flag is set, the exchange's Fail.
    virtual BOOL Exchange(CConfigExchange* exchange);
    // A new value object of this item's type, owned by the caller; null when the type has none.
    virtual std::unique_ptr<CConfigValue> CreateValue();

    // The text of the status / validator expression's result, empty when there is none.
    CString EvalStatus();
    CString EvalValidator();
    // Drops the strings an evaluation added to the pool (those after the pool mark).
    void TrimStringPool();
    // Sets the pool mark at the pool's current end (after compiling).
    void MarkStringPool() { m_poolMark = m_stringPool.size(); }
    // The name of the first choice equal to the value, else the value's text.
    CString GetDisplayText() const;

    CfgType GetType() const { return m_type; }
    BOOL IsModified() const { return m_modified; }
    void SetModified(BOOL modified) { m_modified = modified; }
    CConfigValue* GetValue() const { return m_value.get(); }
    const CString& GetName() const { return m_name; }

    const CString& GetDescription() const { return m_description; }
    void SetDescription(LPCSTR description) { m_description = description; }
    const CString& GetMarkers() const { return m_markers; }
    void SetMarkers(LPCSTR markers) { m_markers = markers; }
    BOOL HasMarker(char marker) const { return m_markers.Find(marker) >= 0; }
    int GetIndent() const { return m_indent; }
    void SetIndent(int indent) { m_indent = indent; }

    CfgEditor GetEditor() const { return m_editor; }
    void SetEditor(CfgEditor editor) { m_editor = editor; }
    int GetMaxLength() const { return m_maxLength; }
    void SetMaxLength(int maxLength) { m_maxLength = maxLength; }
    DWORD GetFlags() const { return m_flags; }
    const std::vector<UDACCEL>& GetSpinSteps() const { return m_spinSteps; }
    // Sets the spin flag and the acceleration steps.
    void SetSpin(std::vector<UDACCEL> steps);
    CfgMethod GetMethod() const { return m_method; }
    // Sets the method flag and the dialog.
    void SetMethod(CfgMethod method);
    const std::vector<CConfigChoice>& GetChoices() const { return m_choices; }
    // Sets the choices flag (also for an empty list); AddChoice appends in file order.
    void EnableChoices() { m_flags |= CFG_ITEM_CHOICES; }
    void AddChoice(LPCSTR name, std::unique_ptr<CConfigValue> value);

    const CString& GetStatusExpression() const { return m_statusText; }
    void SetStatusExpression(LPCSTR text) { m_statusText = text; }
    const CString& GetValidatorExpression() const { return m_validatorText; }
    void SetValidatorExpression(LPCSTR text) { m_validatorText = text; }
    ExprCode& GetStatusCode() { return m_statusCode; }
    ExprCode& GetValidatorCode() { return m_validatorCode; }
    ExprStringPool& GetStringPool() { return m_stringPool; }

protected:
    CConfigItem(LPCSTR name, CfgType type) : m_type(type), m_name(name) {}

private:
    CString Evaluate(const CString& source, const ExprCode& code);

    CfgType m_type;
    BOOL m_modified = FALSE;
    std::unique_ptr<CConfigValue> m_value;
    CString m_name;
    CString m_description;
    CString m_markers;
    int m_indent = 0;
    CfgEditor m_editor = CfgEditor::None;
    DWORD m_flags = 0;
    int m_maxLength = 0;
    std::vector<UDACCEL> m_spinSteps;
    CfgMethod m_method = CfgMethod::None;
    std::vector<CConfigChoice> m_choices;
    CString m_statusText;
    CString m_validatorText;
    ExprCode m_statusCode;
    ExprCode m_validatorCode;
    // Literals of both expressions, then (past the mark) the strings an evaluation computes.
    ExprStringPool m_stringPool;
    size_t m_poolMark = 0;
};
