// Argument fetching and result setting shared by the files of the function library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "expr/expression.h"
#include "expr/functions.h"
#include "storage/globals.h"

namespace voltari::function_args {

// Fetches argument i into the call site's buffer for it.
inline const TxbExpValue& fetch(TxbExpFunction& caller, int i, TxbExpResultType& type,
                                TxbExpResultType expected) {
    TxbExpValue& buffer = caller.ArgBuffer(i);
    caller.FetchArg(i, buffer, type, expected);
    return buffer;
}

inline double fetchNumber(TxbExpFunction& caller, int i) {
    TxbExpResultType type;
    return fetch(caller, i, type, rtFloat).asDouble();
}

inline double fetchDate(TxbExpFunction& caller, int i) {
    TxbExpResultType type;
    return fetch(caller, i, type, rtDate).asDouble();
}

inline std::string_view fetchText(TxbExpFunction& caller, int i) {
    TxbExpResultType type;
    return fetch(caller, i, type, rtText).text();
}

// An optional numeric argument: its value when its type is exactly rtFloat.
inline bool fetchOptionalNumber(TxbExpFunction& caller, int i, double& out) {
    TxbExpResultType type;
    const TxbExpValue& v = fetch(caller, i, type, rtAny);
    if (type != rtFloat) return false;
    out = v.asDouble();
    return true;
}

inline void setFloat(TxbExpValue& value, TxbExpResultType& type, double v) {
    value.setFloat(v);
    type = rtFloat;
}

inline void setInteger(TxbExpValue& value, TxbExpResultType& type, std::int32_t v) {
    value.setInteger(v);
    type = rtFloat;
}

[[noreturn]] inline void argRange(std::string_view function, std::string_view range) {
    xbExpressionError(_xbErrArgRange, {function, range});
}

inline std::int32_t boundedCount(std::int32_t n, std::string_view function) {
    if (n > kMaxFunctionText) argRange(function, std::to_string(kMaxFunctionText) + " or less");
    return n;
}

// Declares a library function class: its registered name and its FunctionResult.
#define XB_FUNCTION(Class, Name)                                        \
    class Class : public TxbUserDefFunction {                           \
      public:                                                           \
        std::string FunctionName() const override { return Name; }      \
        void FunctionResult(TxbExpFunction& caller, TxbExpValue& value, \
                            TxbExpResultType& type) override;           \
    };

}  // namespace voltari::function_args
