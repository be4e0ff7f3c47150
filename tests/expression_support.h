// Evaluating expression texts in tests: one call compiles and evaluates, and failures come
// back as their message so that tables of cases can hold them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "expr/expression.h"
#include "storage/globals.h"

namespace voltari::test {

struct Evaluated {
    TxbExpResultType type = rtUnknown;
    TxbExpValue value;
    std::string error;  // the message when compiling or evaluating failed
};

// An empty link gives expressions the program-wide variables (without a link, even TRUE is
// an unknown field).
inline TxbExpUserLink& emptyLink() {
    static TxbExpUserLink link;
    return link;
}

inline Evaluated evaluate(std::string_view text, TxbExpUserLink* link = &emptyLink(),
                          bool caseInsensitive = false, bool partialCompare = true) {
    Evaluated r;
    try {
        TxbExpHandler handler(link);
        handler.CaseInsensitive = caseInsensitive;
        handler.PartialCompare = partialCompare;
        handler.SetExpression(text);
        handler.ExpressionResult(r.value);
        r.type = handler.ResultType();
    } catch (const EXbaseExpression& e) {
        r.error = e.what();
    }
    return r;
}

// What a case expects: a text, a number, a logical value, or an error message.
struct Error {
    std::string message;
};
using Expected = std::variant<std::string, double, bool, Error>;

struct Case {
    std::string expression;
    Expected expected;
    TxbExpResultType type = rtUnknown;  // rtUnknown: not checked
};

inline void expectCase(const Case& c, TxbExpUserLink* link = &emptyLink()) {
    SCOPED_TRACE(c.expression);
    const Evaluated r = evaluate(c.expression, link);
    if (const auto* error = std::get_if<Error>(&c.expected)) {
        EXPECT_EQ(r.error, error->message);
        return;
    }
    ASSERT_EQ(r.error, "");
    if (c.type != rtUnknown) {
        EXPECT_EQ(r.type, c.type);
    }
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
        EXPECT_EQ(r.type, rtText);
        EXPECT_EQ(r.value.text(), *text);
    } else if (const auto* number = std::get_if<double>(&c.expected)) {
        EXPECT_TRUE(xbIsNumericType(r.type)) << int{r.type};
        EXPECT_NEAR(r.value.asDouble(), *number, 1e-9 * (1 + std::abs(*number)));
    } else if (const auto* flag = std::get_if<bool>(&c.expected)) {
        EXPECT_EQ(r.type, rtBoolean);
        EXPECT_EQ(r.value.kind(), TxbExpValue::Kind::Boolean);
        EXPECT_EQ(r.value.asBoolean(), *flag);
    }
}

}  // namespace voltari::test
