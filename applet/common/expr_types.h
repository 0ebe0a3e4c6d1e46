#pragma once
// The values and instructions of the settings expression language: what the compiler emits
// and the stack machines run.
//
// An expression is a list of instructions in execution order: a push of an operand, or an
// operation of the machine. String literals, and the strings an evaluation computes, live in the
// string pool of the item the expression belongs to; a string value holds its pool position.

#include "platform/ui/mfc_core.h"

#include <cstdint>
#include <vector>

class CConfigValue;

using ExprStringPool = std::vector<CString>;

// Expression types.
constexpr int EXPR_NUMBER = 1; // a signed 32-bit integer
constexpr int EXPR_STRING = 2;

// Where a value's payload comes from.
enum class ExprStorage {
    Immediate = 0,    // the payload is the number or the pool position
    Setting = 1,      // a setting reference: its value object is read when used
    Undetermined = 2, // range extraction only: a value that depends on the open setting
    Fork = 3,         // range extraction only: a comparison that splits the run
};

struct ExprValue {
    int type = EXPR_NUMBER;
    // The number (two's complement), the pool position of a string, or the bound's position for
    // a fork.
    std::uint32_t payload = 0;
    // The referenced setting's value object (storage Setting only).
    const CConfigValue* setting = nullptr;
    ExprStorage storage = ExprStorage::Immediate;

    static ExprValue Number(std::int32_t number) {
        return {EXPR_NUMBER, static_cast<std::uint32_t>(number), nullptr, ExprStorage::Immediate};
    }
    static ExprValue PooledString(std::uint32_t position) {
        return {EXPR_STRING, position, nullptr, ExprStorage::Immediate};
    }
    static ExprValue Reference(int type, const CConfigValue* setting) {
        return {type, 0, setting, ExprStorage::Setting};
    }
    static ExprValue Undetermined(int type) {
        return {type, 0, nullptr, ExprStorage::Undetermined};
    }
};

// The machine operations an instruction can perform.
enum class ExprOperation {
    Select,
    Not,
    Or,
    And,
    Pos,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    BitAnd,
    BitOr,
    BitXor,
    Ne,
    Eq,
    Gt,
    Lt,
    Ge,
    Le,
    StrNe,
    StrEq,
    StrGt,
    StrLt,
    StrGe,
    StrLe,
    Concat,
};

// The operation's upper-case name ("SELECT", "STRGE"...), for listings and tests.
const char* ExprOperationName(ExprOperation operation);

struct ExprInstruction {
    enum class Kind { Push = 0, Operate = 1 };

    Kind kind = Kind::Push;
    ExprValue operand;                               // Push
    ExprOperation operation = ExprOperation::Select; // Operate

    static ExprInstruction MakePush(const ExprValue& operand) {
        return {Kind::Push, operand, ExprOperation::Select};
    }
    static ExprInstruction MakeOperation(ExprOperation operation) {
        return {Kind::Operate, ExprValue(), operation};
    }
};

using ExprCode = std::vector<ExprInstruction>;
