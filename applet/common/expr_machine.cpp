/*
 * Runs compiled expression code on a value stack. Execute pushes each Push operand and passes
 * every operation to Operate. The config machine's operations pop their operands (right first),
 * convert them with IntOf, TextOf or TruthOf, and push one result. Setting values are read through
 * the item's text at the moment of use, and undetermined values read as 0 or empty. String results
 * are appended to the pool and pushed by index, so the pool grows during evaluation. Popping an
 * empty stack gives the number 0.
 */
#include "applet/common/expr_machine.h"

#include "applet/common/config_item.h"
#include "platform/win32/crt32.h"

#include <climits>

IMPLEMENT_DYNAMIC(CStackMachine, CObject)
IMPLEMENT_DYNAMIC(CConfigExprMachine, CStackMachine)

void CStackMachine::Push(const ExprValue& value) {
    m_stack.push_back(value);
}

ExprValue CStackMachine::Pop() {
    if (m_stack.empty())
        return ExprValue::Number(0);
    ExprValue value = m_stack.back();
    m_stack.pop_back();
    return value;
}

ExprValue CStackMachine::Execute(const ExprCode& code) {
    for (const ExprInstruction& instruction : code) {
        if (instruction.kind == ExprInstruction::Kind::Push)
            Push(instruction.operand);
        else
            Operate(instruction.operation);
    }
    return Pop();
}

void CConfigExprMachine::Operate(ExprOperation operation) {
    using Op = ExprOperation;
    switch (operation) {
    case Op::Select:
        return Select();
    case Op::Not:
        return Not();
    case Op::Or:
        return Or();
    case Op::And:
        return And();
    case Op::Pos:
        return Pos();
    case Op::Neg:
        return Neg();
    case Op::Add:
        return Add();
    case Op::Sub:
        return Sub();
    case Op::Mul:
        return Mul();
    case Op::Div:
        return Div();
    case Op::BitAnd:
        return BitAnd();
    case Op::BitOr:
        return BitOr();
    case Op::BitXor:
        return BitXor();
    case Op::Ne:
        return Ne();
    case Op::Eq:
        return Eq();
    case Op::Gt:
        return Gt();
    case Op::Lt:
        return Lt();
    case Op::Ge:
        return Ge();
    case Op::Le:
        return Le();
    case Op::StrNe:
        return StrNe();
    case Op::StrEq:
        return StrEq();
    case Op::StrGt:
        return StrGt();
    case Op::StrLt:
        return StrLt();
    case Op::StrGe:
        return StrGe();
    case Op::StrLe:
        return StrLe();
    case Op::Concat:
        return Concat();
    }
}

std::int32_t CConfigExprMachine::IntOf(const ExprValue& value) const {
    switch (value.storage) {
    case ExprStorage::Setting:
        // The setting's text goes through 32-bit atol, so "12abc" reads as 12 and non-numeric text
        // as 0.
        return value.setting != nullptr ? crt32::atol(value.setting->ToString()) : 0;
    case ExprStorage::Undetermined:
        return 0;
    default:
        return static_cast<std::int32_t>(value.payload);
    }
}

CString CConfigExprMachine::TextOf(const ExprValue& value) const {
    switch (value.storage) {
    case ExprStorage::Setting:
        return value.setting != nullptr ? value.setting->ToString() : CString();
    case ExprStorage::Undetermined:
        return CString();
    default:
        break;
    }
    // Numbers become decimal text, so -7 gives "-7". A pooled index past the pool's end gives an
    // empty string.
    if (value.type != EXPR_STRING) {
        CString number;
        number.Format("%d", IntOf(value));
        return number;
    }
    return value.payload < m_pool->size() ? (*m_pool)[value.payload] : CString();
}

bool CConfigExprMachine::TruthOf(const ExprValue& value) const {
    // Strings are true when non-empty and numbers when non-zero. The string "0" is therefore true.
    return value.type == EXPR_STRING ? !TextOf(value).IsEmpty() : IntOf(value) != 0;
}

void CConfigExprMachine::Select() {
    // The pops mirror the compiled layout (true, false, condition), so the condition is on top.
    ExprValue condition = Pop();
    ExprValue falseValue = Pop();
    ExprValue trueValue = Pop();
    Push(TruthOf(condition) ? trueValue : falseValue);
}

void CConfigExprMachine::Not() {
    Push(ExprValue::Number(TruthOf(Pop()) ? 0 : 1));
}

void CConfigExprMachine::Or() {
    ExprValue right = Pop();
    ExprValue left = Pop();
    // Both operands were already evaluated before this runs. The result is always 1 or 0.
    Push(ExprValue::Number(TruthOf(left) || TruthOf(right) ? 1 : 0));
}

void CConfigExprMachine::And() {
    ExprValue right = Pop();
    ExprValue left = Pop();
    Push(ExprValue::Number(TruthOf(left) && TruthOf(right) ? 1 : 0));
}

// Unary plus leaves the operand on the stack as it is.
void CConfigExprMachine::Pos() {}

void CConfigExprMachine::Neg() {
    ExprValue value = Pop();
    // Negation is computed as 0 - x with wrapping, so INT_MIN negates to itself.
    Push(ExprValue::Number(Calculate(ExprOperation::Sub, 0, IntOf(value))));
}

std::int32_t CConfigExprMachine::Calculate(ExprOperation operation, std::int32_t left,
                                           std::int32_t right) {
    // Unsigned arithmetic wraps at 32 bits as the 32-bit processor's does.
    auto a = static_cast<std::uint32_t>(left);
    // Example: 2147483647 + 1 wraps to -2147483648.
    auto b = static_cast<std::uint32_t>(right);
    switch (operation) {
    case ExprOperation::Add:
        return static_cast<std::int32_t>(a + b);
    case ExprOperation::Sub:
        return static_cast<std::int32_t>(a - b);
    case ExprOperation::Mul:
        return static_cast<std::int32_t>(a * b);
    case ExprOperation::Div:
        // A validator must never stop the applet: a zero divisor and the one overflowing
        // quotient give 0.
        if (right == 0 || (left == INT_MIN && right == -1))
            return 0;
        return left / right;
    case ExprOperation::BitAnd:
        return static_cast<std::int32_t>(a & b);
    case ExprOperation::BitOr:
        return static_cast<std::int32_t>(a | b);
    case ExprOperation::BitXor:
        return static_cast<std::int32_t>(a ^ b);
    default:
        return 0;
    }
}

// The order's sign (negative, zero or positive) decides both the number and the string variants.
bool CConfigExprMachine::Holds(ExprOperation comparison, int order) {
    switch (comparison) {
    case ExprOperation::Eq:
    case ExprOperation::StrEq:
        return order == 0;
    case ExprOperation::Ne:
    case ExprOperation::StrNe:
        return order != 0;
    case ExprOperation::Gt:
    case ExprOperation::StrGt:
        return order > 0;
    case ExprOperation::Lt:
    case ExprOperation::StrLt:
        return order < 0;
    case ExprOperation::Ge:
    case ExprOperation::StrGe:
        return order >= 0;
    case ExprOperation::Le:
    case ExprOperation::StrLe:
        return order <= 0;
    default:
        return false;
    }
}

void CConfigExprMachine::NumberOperation(ExprOperation operation) {
    ExprValue right = Pop();
    ExprValue left = Pop();
    Push(ExprValue::Number(Calculate(operation, IntOf(left), IntOf(right))));
}

void CConfigExprMachine::StringOperation(ExprOperation operation) {
    ExprValue right = Pop();
    ExprValue left = Pop();
    // Every call adds one pool entry, which stays for later evaluations.
    m_pool->push_back(TextOf(left) + TextOf(right));
    Push(ExprValue::PooledString(static_cast<std::uint32_t>(m_pool->size() - 1)));
}

void CConfigExprMachine::NumberComparison(ExprOperation operation) {
    ExprValue right = Pop();
    ExprValue left = Pop();
    std::int32_t a = IntOf(left);
    std::int32_t b = IntOf(right);
    // The comparison is signed, so -1 is less than 1.
    Push(ExprValue::Number(Holds(operation, a < b ? -1 : (a > b ? 1 : 0)) ? 1 : 0));
}

void CConfigExprMachine::StringComparison(ExprOperation operation) {
    ExprValue right = Pop();
    ExprValue left = Pop();
    // CompareAnsi's result serves as the order, and only its sign matters to Holds.
    Push(ExprValue::Number(Holds(operation, CompareAnsi(TextOf(left), TextOf(right))) ? 1 : 0));
}
