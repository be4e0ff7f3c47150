// The function library of the expression language: 55 functions (text, numeric, date,
// logical, financial), the variables TRUE, FALSE and PI, and the functions other programs'
// index keys use (key_functions.cpp).
//
// Every function is a stateless object registered once in XBFunctionRegistry; it fetches
// the arguments it needs through its call site (TxbExpFunction), in a fixed order, so the
// first wrong argument is the one reported. Results that are texts are built in the buffers
// of the call site and of the caller's value, so steady-state evaluation does not allocate.
//
// Arguments typed "number" accept the whole numeric class (number, date, date-time); an
// optional numeric argument counts only when its result type is exactly rtFloat.
#pragma once

#include <string>

#include "expr/exp_value.h"
#include "expr/registry.h"

namespace voltari {

// Registers TRUE, FALSE and PI into `variables`, then the 55 functions into `functions`.
// Called once, when the program-wide registries are first used.
void xbRegisterFunctionLibrary(TxbFieldVarReg& variables, TxbFunctionReg& functions);

// Registers the functions that index keys and filters written by other xBase programs use
// beyond the 55: ROUND, SQRT, EXP; YEAR, MONTH, DAY, CMONTH, CDOW, STOD; REPLICATE, STUFF, RAT;
// ISALPHA, ISDIGIT, ISUPPER, ISLOWER.
void xbRegisterKeyFunctions(TxbFunctionReg& functions);

// The largest text a function pads or repeats up to (LEFT, SPACE, PADx, STR); a larger count
// raises "Argument for %s must be %s" instead of exhausting memory.
inline constexpr std::int32_t kMaxFunctionText = 1 << 20;

// The text form PADx gives a non-text value: numbers in general format, dates in the display
// form, logicals as the first letter of LogicalTrue / LogicalFalse.
void xbExpValueText(const TxbExpValue& value, TxbExpResultType type, std::string& out);

}  // namespace voltari
