#pragma once
// The stack machines that run compiled settings expressions.
//
// CStackMachine holds the value stack and runs an instruction list; CConfigExprMachine, the
// evaluator, performs the operations over the current values of a description's settings. Each
// operation is a virtual member; the two-operand ones pass to one of four generic members
// (number operation, string operation, number comparison, string comparison), so a derived
// machine changes a whole family by overriding one of those.
//
// Arithmetic is 32-bit two's complement and wraps; a division by zero and INT_MIN / -1 give 0,
// so no expression can stop the machine. A setting reference reads its value when used: as a
// number, its text through Windows' 32-bit atol (a text that is not a number reads as 0).

#include "applet/common/expr_types.h"
#include "platform/ui/mfc_core.h"

#include <vector>

class CStackMachine : public CObject {
    DECLARE_DYNAMIC(CStackMachine)
public:
    CStackMachine() = default;
    CStackMachine(const CStackMachine&) = delete;
    CStackMachine& operator=(const CStackMachine&) = delete;

    virtual void Push(const ExprValue& value);
    // The top value; a number 0 when the stack is empty (never with the compiler's code).
    virtual ExprValue Pop();
    // Runs the list and pops its result.
    virtual ExprValue Execute(const ExprCode& code);

protected:
    // Performs one operation; the base machine knows none.
    virtual void Operate(ExprOperation operation) {}
    const ExprValue* Top() const { return m_stack.empty() ? nullptr : &m_stack.back(); }

    // The value stack; its back is the top.
    std::vector<ExprValue> m_stack;
};

class CConfigExprMachine : public CStackMachine {
    DECLARE_DYNAMIC(CConfigExprMachine)
public:
    // Strings live in pool (an item's string pool, not owned); CONCAT appends to it.
    explicit CConfigExprMachine(ExprStringPool* pool) : m_pool(pool) {}

    virtual void Select();
    virtual void Not();
    virtual void Or();
    virtual void And();
    virtual void Pos();
    virtual void Neg();
    virtual void Add() { NumberOperation(ExprOperation::Add); }
    virtual void Sub() { NumberOperation(ExprOperation::Sub); }
    virtual void Mul() { NumberOperation(ExprOperation::Mul); }
    virtual void Div() { NumberOperation(ExprOperation::Div); }
    virtual void BitAnd() { NumberOperation(ExprOperation::BitAnd); }
    virtual void BitOr() { NumberOperation(ExprOperation::BitOr); }
    virtual void BitXor() { NumberOperation(ExprOperation::BitXor); }
    virtual void Ne() { NumberComparison(ExprOperation::Ne); }
    virtual void Eq() { NumberComparison(ExprOperation::Eq); }
    virtual void Gt() { NumberComparison(ExprOperation::Gt); }
    virtual void Lt() { NumberComparison(ExprOperation::Lt); }
    virtual void Ge() { NumberComparison(ExprOperation::Ge); }
    virtual void Le() { NumberComparison(ExprOperation::Le); }
    virtual void StrNe() { StringComparison(ExprOperation::StrNe); }
    virtual void StrEq() { StringComparison(ExprOperation::StrEq); }
    virtual void StrGt() { StringComparison(ExprOperation::StrGt); }
    virtual void StrLt() { StringComparison(ExprOperation::StrLt); }
    virtual void StrGe() { StringComparison(ExprOperation::StrGe); }
    virtual void StrLe() { StringComparison(ExprOperation::StrLe); }
    virtual void Concat() { StringOperation(ExprOperation::Concat); }

    // The generic two-operand members: pop right, then left, push the result.
    virtual void NumberOperation(ExprOperation operation);
    virtual void StringOperation(ExprOperation operation);
    virtual void NumberComparison(ExprOperation operation);
    virtual void StringComparison(ExprOperation operation);

    // Value access: the number (0 for an undetermined value), the text (empty for an
    // undetermined value; a number's decimal text) and the truth of a value.
    std::int32_t IntOf(const ExprValue& value) const;
    CString TextOf(const ExprValue& value) const;
    bool TruthOf(const ExprValue& value) const;

protected:
    void Operate(ExprOperation operation) override;

    // The results of the generic members, for the machines that reuse them.
    static std::int32_t Calculate(ExprOperation operation, std::int32_t left, std::int32_t right);
    static bool Holds(ExprOperation comparison, int order); // order: <0, 0, >0

    ExprStringPool* m_pool;
};
