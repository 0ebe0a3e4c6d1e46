/*
 * Creates items, exchanges them and evaluates their expressions. Create builds the item and then
 * asks CreateConfigValue for its value object, a step group items skip. Evaluate runs compiled
 * status or validator code on a machine that shares the item's string pool. After each run it
 * trims the pool back to the mark, so repeated evaluations do not grow the pool.
 */
#include "applet/common/config_item.h"

#include "applet/common/config_object.h"
#include "applet/common/config_value.h"
#include "applet/common/expr_machine.h"

IMPLEMENT_DYNAMIC(CConfigItem, CObject)

CfgType CConfigValue::GetType() const {
    // A value object without an owner reports type 0.
    return m_owner != nullptr ? m_owner->GetType() : 0;
}

std::unique_ptr<CConfigItem> CConfigItem::Create(LPCSTR name, CfgType type) {
    std::unique_ptr<CConfigItem> item(new CConfigItem(name, type));
    if (CfgTypeCode(type) == CFG_GROUP)
        return item;
    item->m_value = item->CreateValue();
    // When the type has no value class, the half-built item is destroyed here and the caller gets
    // null.
    if (!item->m_value)
        return nullptr;
    return item;
}

CConfigItem::~CConfigItem() = default;

std::unique_ptr<CConfigValue> CConfigItem::CreateValue() {
    return CreateConfigValue(this, m_type);
}

BOOL CConfigItem::Exchange(CConfigExchange* exchange) {
    if (CfgTypeCode(m_type) == CFG_GROUP)
        return exchange->ExchangeValue(m_name, this, CFG_GROUP, nullptr);
    BOOL ok = m_value != nullptr &&
              exchange->ExchangeValue(m_name, m_value->GetData(), m_type, m_value.get());
    // The exchange is told of a failure only when it asks for that; otherwise the FALSE result is
    // the only sign of it.
    if (!ok && exchange->FailsOnError())
        exchange->Fail();
    return ok;
}

CString CConfigItem::EvalStatus() {
    return Evaluate(m_statusText, m_statusCode);
}

CString CConfigItem::EvalValidator() {
    return Evaluate(m_validatorText, m_validatorCode);
}

CString CConfigItem::Evaluate(const CString& source, const ExprCode& code) {
    // An item without that expression's text yields the empty text, and no machine runs.
    if (source.IsEmpty())
        return CString();
    CConfigExprMachine machine(&m_stringPool);
    // The text is copied out before the pool is trimmed: a computed result lives past the mark.
    CString text = machine.TextOf(machine.Execute(code));
    TrimStringPool();
    return text;
}

void CConfigItem::TrimStringPool() {
    if (m_stringPool.size() > m_poolMark)
        m_stringPool.resize(m_poolMark);
}

CString CConfigItem::GetDisplayText() const {
    if (!m_value)
        return CString();
    for (const CConfigChoice& choice : m_choices) {
        // Choices are compared in file order and the first match wins, so when two choices hold
        // the same value the earlier name is shown.
        if (choice.value->Compare(m_value.get()) == 0)
            return choice.name;
    }
    return m_value->ToString();
}

void CConfigItem::SetSpin(std::vector<UDACCEL> steps) {
    m_flags |= CFG_ITEM_SPIN;
    m_spinSteps = std::move(steps);
}

void CConfigItem::SetMethod(CfgMethod method) {
    m_flags |= CFG_ITEM_METHOD;
    m_method = method;
}

void CConfigItem::AddChoice(LPCSTR name, std::unique_ptr<CConfigValue> value) {
    m_flags |= CFG_ITEM_CHOICES;
    m_choices.push_back({CString(name), std::move(value)});
}
