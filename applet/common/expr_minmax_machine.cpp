/*
 * Finds the range of values a validator accepts for one setting by running its code with that
 * setting left open. Each comparison of the target with a known value appends a Bound to m_bounds
 * and pushes a fork value. Run sees the fork right after that operation, runs the rest of the code
 * with 1 and then with 0 in its place, and keeps, flips or erases the bound according to which
 * runs were refused. The overridden operations avoid computing on open values, giving undetermined
 * results, or known ones where the known operand alone decides. Extract resets the shared target,
 * bounds, stack and fork depth before each run.
 */
#include "applet/common/expr_minmax_machine.h"

#include <utility>

IMPLEMENT_DYNAMIC(CConfigExprExtractMinMaxMachine, CConfigExprMachine)

namespace {

using Op = ExprOperation;

// Only these orderings can become bounds; Eq and Ne, and their string forms, never narrow a range.
bool IsOrdering(Op operation) {
    switch (operation) {
    case Op::Gt:
    case Op::Lt:
    case Op::Ge:
    case Op::Le:
    case Op::StrGt:
    case Op::StrLt:
    case Op::StrGe:
    case Op::StrLe:
        return true;
    default:
        return false;
    }
}

// The same comparison with its operands swapped (k < target is target > k).
Op Mirror(Op operation) {
    switch (operation) {
    case Op::Gt:
        return Op::Lt;
    case Op::Lt:
        return Op::Gt;
    case Op::Ge:
        return Op::Le;
    case Op::Le:
        return Op::Ge;
    case Op::StrGt:
        return Op::StrLt;
    case Op::StrLt:
        return Op::StrGt;
    case Op::StrGe:
        return Op::StrLe;
    case Op::StrLe:
        return Op::StrGe;
    default:
        return operation;
    }
}

} // namespace

bool CConfigExprExtractMinMaxMachine::IsTarget(const ExprValue& value) const {
    return value.storage == ExprStorage::Setting && value.setting == m_target;
}

bool CConfigExprExtractMinMaxMachine::IsOpen(const ExprValue& value) const {
    // An undetermined value counts as open, so anything computed from the target stays open
    // instead of reading as 0 or an empty text.
    return IsTarget(value) || value.storage == ExprStorage::Undetermined;
}

bool CConfigExprExtractMinMaxMachine::IsRefused(const ExprValue& value) const {
    // An undetermined result is never refused, so a run whose outcome was split by an inner fork
    // reads as accepted.
    if (value.storage == ExprStorage::Undetermined)
        return false;
    return value.type == EXPR_STRING ? !TextOf(value).IsEmpty() : IntOf(value) != 0;
}

bool CConfigExprExtractMinMaxMachine::IsGreater(const ExprValue& left,
                                                const ExprValue& right) const {
    // Values of different types never compare greater, so in Extract a bound whose type differs
    // from the one already chosen is skipped.
    if (left.type != right.type)
        return false;
    if (left.type == EXPR_NUMBER)
        return IntOf(left) > IntOf(right);
    return CompareAnsi(TextOf(left), TextOf(right)) > 0;
}

DWORD CConfigExprExtractMinMaxMachine::Extract(const CConfigValue* target, const ExprCode& code,
                                               ExprValue* min, ExprValue* max) {
    m_target = target;
    m_bounds.clear();
    // Clearing the stack and bounds lets one machine serve several extractions; bound indices
    // carried by forks count from the start of this list.
    m_stack.clear();
    m_forkDepth = 0;
    Execute(code);

    DWORD flags = 0;
    const ExprValue* chosenMin = nullptr;
    const ExprValue* chosenMax = nullptr;
    // Among max bounds the smallest wins and among min bounds the largest. A later bound replaces
    // the chosen one only when strictly tighter, so of two equal bounds the first keeps its
    // inclusive flag.
    for (const Bound& bound : m_bounds) {
        if (bound.isMax) {
            if (chosenMax != nullptr && !IsGreater(*chosenMax, bound.bound))
                continue;
            chosenMax = &bound.bound;
            flags |= EXPR_RANGE_MAX;
            // Each chosen bound sets or clears the inclusive flag, so the flag always matches the
            // bound finally chosen.
            flags = bound.inclusive ? flags | EXPR_RANGE_MAX_INCLUSIVE
                                    : flags & ~EXPR_RANGE_MAX_INCLUSIVE;
        } else {
            if (chosenMin != nullptr && !IsGreater(bound.bound, *chosenMin))
                continue;
            chosenMin = &bound.bound;
            flags |= EXPR_RANGE_MIN;
            flags = bound.inclusive ? flags | EXPR_RANGE_MIN_INCLUSIVE
                                    : flags & ~EXPR_RANGE_MIN_INCLUSIVE;
        }
    }
    if (chosenMin != nullptr)
        *min = *chosenMin;
    if (chosenMax != nullptr)
        *max = *chosenMax;
    return flags;
}

ExprValue CConfigExprExtractMinMaxMachine::Execute(const ExprCode& code) {
    return Run(code, 0);
}

// After a fork this loop does not go on, because the two recursive runs have already executed the
// rest of the code; it returns their combined result instead.
ExprValue CConfigExprExtractMinMaxMachine::Run(const ExprCode& code, size_t first) {
    for (size_t index = first; index < code.size(); ++index) {
        const ExprInstruction& instruction = code[index];
        if (instruction.kind == ExprInstruction::Kind::Push) {
            Push(instruction.operand);
            continue;
        }
        Operate(instruction.operation);
        const ExprValue* top = Top();
        if (top == nullptr || top->storage != ExprStorage::Fork)
            continue;

        // Run the rest once with the comparison true and once false.
        size_t boundIndex = Pop().payload;
        // The stack is copied before the true run so that the false run starts from the same
        // values.
        std::vector<ExprValue> saved = m_stack;
        ++m_forkDepth;
        Push(ExprValue::Number(1));
        ExprValue whenTrue = Run(code, index + 1);
        m_stack = std::move(saved);
        Push(ExprValue::Number(0));
        ExprValue whenFalse = Run(code, index + 1);
        --m_forkDepth;

        // Nested forks only append bounds behind this one and remove their own, so it is
        // still at its position.
        bool trueRefused = IsRefused(whenTrue);
        // Example for x < 0 || x > 100, where true means refused. In the outer true run x > 100
        // gives 1 both ways, so its bound is erased. In the outer false run x > 100 keeps max 100
        // inclusive and returns undetermined, which reads as accepted. The outer fork is refused
        // only when true, so it keeps min 0 inclusive.
        bool falseRefused = IsRefused(whenFalse);
        // When both runs agree, the comparison does not decide the outcome. Its bound is erased
        // and whenTrue, which matches whenFalse on refusal, is passed up.
        if (trueRefused == falseRefused) {
            m_bounds.erase(m_bounds.begin() + static_cast<std::ptrdiff_t>(boundIndex));
            return whenTrue;
        }
        // The bound starts as the comparison's false side. When the false run is refused, the true
        // side is the accepting one, so min and max trade places and inclusiveness inverts: for x
        // < 5, min 5 inclusive becomes max 5 exclusive.
        if (falseRefused) {
            Bound& bound = m_bounds[boundIndex];
            bound.isMax = !bound.isMax;
            bound.inclusive = !bound.inclusive;
        }
        // A split outcome is undetermined, which an enclosing fork reads as accepted.
        return ExprValue::Undetermined(EXPR_STRING);
    }
    return Pop();
}

void CConfigExprExtractMinMaxMachine::Select() {
    // The stack holds the true value, then the false value, then the condition on top. An open
    // condition gives an undetermined result typed like the false value.
    const ExprValue* condition = Top();
    if (condition == nullptr || !IsOpen(*condition))
        return CConfigExprMachine::Select();
    Pop();
    ExprValue falseValue = Pop();
    Pop();
    Push(ExprValue::Undetermined(falseValue.type));
}

// An open operand is left on the stack as it is; only a known one goes to the base member.
void CConfigExprExtractMinMaxMachine::Not() {
    const ExprValue* top = Top();
    if (top == nullptr || !IsOpen(*top))
        CConfigExprMachine::Not();
}

// As with Not, an open operand stays in place unchanged.
void CConfigExprExtractMinMaxMachine::Neg() {
    const ExprValue* top = Top();
    if (top == nullptr || !IsOpen(*top))
        CConfigExprMachine::Neg();
}

// A known true operand decides the result as 1 by itself; otherwise any open operand makes the
// result undetermined.
void CConfigExprExtractMinMaxMachine::Or() {
    ExprValue right = Pop();
    ExprValue left = Pop();
    if (!IsOpen(left) && !IsOpen(right)) {
        Push(ExprValue::Number(TruthOf(left) || TruthOf(right) ? 1 : 0));
    } else if (!IsOpen(right) && TruthOf(right)) {
        Push(ExprValue::Number(1));
    } else if (!IsOpen(left) && TruthOf(left)) {
        Push(ExprValue::Number(1));
    } else {
        Push(ExprValue::Undetermined(EXPR_NUMBER));
    }
}

// A known false operand decides the result as 0 by itself; otherwise any open operand makes the
// result undetermined.
void CConfigExprExtractMinMaxMachine::And() {
    ExprValue right = Pop();
    ExprValue left = Pop();
    if (!IsOpen(left) && !IsOpen(right)) {
        Push(ExprValue::Number(TruthOf(left) && TruthOf(right) ? 1 : 0));
    } else if (!IsOpen(right) && !TruthOf(right)) {
        Push(ExprValue::Number(0));
    } else if (IsOpen(left) || TruthOf(left)) {
        Push(ExprValue::Undetermined(EXPR_NUMBER));
    } else {
        Push(ExprValue::Number(0));
    }
}

bool CConfigExprExtractMinMaxMachine::OperandsOpen() const {
    size_t count = m_stack.size();
    // The operands are only read here, not popped, so the base member can still pop them itself.
    return (count >= 1 && IsOpen(m_stack[count - 1])) || (count >= 2 && IsOpen(m_stack[count - 2]));
}

void CConfigExprExtractMinMaxMachine::NumberOperation(ExprOperation operation) {
    if (!OperandsOpen())
        return CConfigExprMachine::NumberOperation(operation);
    // Arithmetic on an open value gives an undetermined number and never records a bound.
    Pop();
    Pop();
    Push(ExprValue::Undetermined(EXPR_NUMBER));
}

void CConfigExprExtractMinMaxMachine::StringOperation(ExprOperation operation) {
    if (!OperandsOpen())
        return CConfigExprMachine::StringOperation(operation);
    Pop();
    Pop();
    Push(ExprValue::Undetermined(EXPR_STRING));
}

void CConfigExprExtractMinMaxMachine::NumberComparison(ExprOperation operation) {
    if (!OperandsOpen())
        return CConfigExprMachine::NumberComparison(operation);
    ExprValue right = Pop();
    ExprValue left = Pop();
    CompareOpen(operation, left, right);
}

void CConfigExprExtractMinMaxMachine::StringComparison(ExprOperation operation) {
    if (!OperandsOpen())
        return CConfigExprMachine::StringComparison(operation);
    ExprValue right = Pop();
    ExprValue left = Pop();
    CompareOpen(operation, left, right);
}

void CConfigExprExtractMinMaxMachine::CompareOpen(ExprOperation operation, const ExprValue& left,
                                                  const ExprValue& right) {
    // Only "target <ordering> known" (either way round) narrows the range.
    Op normalised = operation;
    const ExprValue* known = nullptr;
    if (IsTarget(left) && !IsOpen(right)) {
        known = &right;
    } else if (IsTarget(right) && !IsOpen(left)) {
        known = &left;
        // With the target on the right the operation is mirrored, so 5 < x is recorded as x > 5.
        normalised = Mirror(operation);
    }
    // Two open operands, or an undetermined value against a known one, leave known null. At
    // kMaxForks nesting depth no new fork is made either; each of these cases gives an
    // undetermined number.
    if (known == nullptr || !IsOrdering(operation) || m_forkDepth >= kMaxForks) {
        Push(ExprValue::Undetermined(EXPR_NUMBER));
        return;
    }
    // The bound first describes where the comparison is false.
    Bound bound{*known, FALSE, FALSE};
    // Each case records where the comparison is false. x > k is false for x <= k (max k
    // inclusive), x >= k for x < k (max exclusive), x < k for x >= k (min inclusive), and x <= k
    // for x > k (min exclusive).
    switch (normalised) {
    case Op::Gt:
    case Op::StrGt:
        bound.isMax = TRUE;
        bound.inclusive = TRUE;
        break;
    case Op::Ge:
    case Op::StrGe:
        bound.isMax = TRUE;
        break;
    case Op::Lt:
    case Op::StrLt:
        bound.inclusive = TRUE;
        break;
    default: // Le
        break;
    }
    m_bounds.push_back(bound);
    // The fork's payload is the bound's index, which Run pops right after this operation returns.
    Push(
        {EXPR_NUMBER, static_cast<std::uint32_t>(m_bounds.size() - 1), nullptr, ExprStorage::Fork});
}
