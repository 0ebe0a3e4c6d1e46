#pragma once
// The range extractor: runs a validator with one setting (the target) left open and derives the
// smallest and largest values it accepts, for the spin buttons of the settings grid.
//
// A value is open when it is the target's reference or undetermined. Comparing the target with
// a known value records a bound (the values for which the comparison is false) and forks: the
// rest of the code runs once with the comparison true and once false. When both runs are
// accepted or both refused, the comparison does not matter and its bound is dropped; otherwise
// the bound is kept, turned to describe the accepting side. Extract then picks the tightest
// minimum and maximum among the kept bounds.
//
// Every fork doubles the work of the rest of the code, so forks nest at most kMaxForks deep:
// beyond that depth a comparison with the target gives an undetermined value instead of a fork
// and adds no bound. One extraction thus runs the code at most 2^kMaxForks times, however many
// comparisons the validator holds; with more of them on one path, the first kMaxForks decide
// the range.

#include "applet/common/expr_machine.h"

#include <vector>

// Extract's result flags.
constexpr DWORD EXPR_RANGE_MIN = 0x1;
constexpr DWORD EXPR_RANGE_MAX = 0x2;
constexpr DWORD EXPR_RANGE_MIN_INCLUSIVE = 0x4;
constexpr DWORD EXPR_RANGE_MAX_INCLUSIVE = 0x8;

class CConfigExprExtractMinMaxMachine : public CConfigExprMachine {
    DECLARE_DYNAMIC(CConfigExprExtractMinMaxMachine)
public:
    static constexpr int kMaxForks = 12;

    struct Bound {
        ExprValue bound;
        BOOL isMax;
        BOOL inclusive;
    };

    explicit CConfigExprExtractMinMaxMachine(ExprStringPool* pool) : CConfigExprMachine(pool) {}

    // Runs the target's validator code and returns the flags above; min and max are written
    // only when found.
    DWORD Extract(const CConfigValue* target, const ExprCode& code, ExprValue* min, ExprValue* max);

    ExprValue Execute(const ExprCode& code) override;

    void Select() override;
    void Not() override;
    void Or() override;
    void And() override;
    void Neg() override;
    void NumberOperation(ExprOperation operation) override;
    void StringOperation(ExprOperation operation) override;
    void NumberComparison(ExprOperation operation) override;
    void StringComparison(ExprOperation operation) override;

private:
    ExprValue Run(const ExprCode& code, size_t first);
    bool IsOpen(const ExprValue& value) const;
    bool IsTarget(const ExprValue& value) const;
    // One of the two operands on top of the stack is open.
    bool OperandsOpen() const;
    // A result is refused when it is known and holds a message (or, for a number, is true).
    bool IsRefused(const ExprValue& value) const;
    bool IsGreater(const ExprValue& left, const ExprValue& right) const;
    // The comparison with an open operand: records a bound and pushes a fork, or pushes an
    // undetermined number.
    void CompareOpen(ExprOperation operation, const ExprValue& left, const ExprValue& right);

    const CConfigValue* m_target = nullptr;
    std::vector<Bound> m_bounds;
    int m_forkDepth = 0;
};
