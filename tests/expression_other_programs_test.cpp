// Operators and functions as other xBase programs' index keys and FOR conditions use them:
// unary minus on any operand, double negation, exact equality, the day count between two
// dates, MOD's sign and VAL of a text with a number in front; and every line of the shared
// reference file that another program computed, with the few places where this language is
// defined otherwise on purpose named one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "expr/text_ops.h"
#include "expression_support.h"
#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/locale.h"

namespace voltari {
namespace {

using test::Case;
using test::Error;
using test::evaluate;
using test::expectCase;

const Error kNeedsNumber{"A number value is required but invalid"};

class ExpressionOtherPrograms : public ::testing::Test {
  protected:
    void SetUp() override { setEngineLocale("en_US"); }
    void TearDown() override { setEngineLocale(""); }
};

TEST_F(ExpressionOtherPrograms, UnaryMinusNegatesAnyOperand) {
    const Case cases[] = {
        {"-PI", -3.141592653589793, rtFloat},
        {"-(2+3)", -5.0},
        {"- 5", -5.0},
        {"- - 5", 5.0},
        {"-(-(4))", 4.0},
        {"-5 * 2", -10.0},
        {"2 * -PI", -6.283185307179586},
        {"10 - -PI", 13.141592653589793},
        {"-(2)^2", 4.0},  // the sign belongs to its operand, as in the literal -2^2
        {"-2^2", 4.0},
        {"3 - - 1", 4.0},
        {"-LEN('abc') + 1", -2.0},
        {"-'abc'", kNeedsNumber},
        {"-.T. = .F.", Error{"Syntax Error in expression \"-.T. = .F.\""}},
        {"- (.T.)", kNeedsNumber},
    };
    for (const auto& c : cases) expectCase(c);
}

TEST_F(ExpressionOtherPrograms, NegationExactEqualityAndDates) {
    const Case cases[] = {
        {".NOT. .NOT. .T.", true},
        {"!!.T.", true},
        {".NOT. .NOT. .NOT. .T.", false},
        {"'abc' == 'ab'", false},
        {"'ab' == 'ab'", true},
        {"'ab ' == 'ab'", false},   // exact: trailing blanks count
        {"'ab*' == 'abc'", false},  // and no pattern applies
        {"'' == ''", true},
        {"1 == 1", true},
        {"1 == 2", false},
        {".T. == .T.", true},
        {"{20240301} == {20240301}", true},
        {"{20240331} - {20240301}", 30.0, rtFloat},
        {"{20240301} - {20240331}", -30.0, rtFloat},
        {"MOD(-7, 3)", 2.0},
        {"MOD(7, -3)", -2.0},
        {"MOD(-7, -3)", -1.0},
        {"MOD(7, 3)", 1.0},
        {"MOD(-6, 3)", 0.0},
        {"VAL('12abc')", 12.0},
        {"VAL('  -3.5')", -3.5},
        {"VAL('1e3')", 1.0},
        {"VAL('abc')", 0.0},
        {"VAL('-')", 0.0},
        {"VAL('1.2.3')", 1.2},
    };
    for (const auto& c : cases) expectCase(c);
    // The case option folds both sides of an exact comparison too.
    const auto r = evaluate("'abc' == 'ABC'", &test::emptyLink(), true);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.value.asBoolean());
}

TEST_F(ExpressionOtherPrograms, NegatedKeysRebuildAndNameTheirFields) {
    TxbExpHandler handler(&test::emptyLink(), "-(PI + 1)");
    EXPECT_EQ(handler.GetExpression(), "-(PI+1)");
    // A long run of signs compiles without deep recursion and still ends in a value.
    std::string many;
    for (int i = 0; i < 400; ++i) many += "- ";
    const auto r = evaluate(many + "5");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.value.asDouble(), 5.0);
    // Too many to walk safely is a compile error, not a crash.
    std::string tooMany;
    for (int i = 0; i < 5000; ++i) tooMany += "- ";
    EXPECT_EQ(evaluate(tooMany + "5").error, "Expression cannot be evaluated");
}

// The shared reference: one line per expression, its type (C, N, L, D or E for an error)
// and the value the other program computed.
struct ReferenceLine {
    std::string expression, type, value;
};

std::vector<ReferenceLine> referenceLines() {
    std::ifstream in("/work/shared/fixtures/expressions_reference.tsv");
    std::vector<ReferenceLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ReferenceLine r;
        std::getline(fields, r.expression, '\t');
        std::getline(fields, r.type, '\t');
        std::getline(fields, r.value);
        lines.push_back(r);
    }
    return lines;
}

// What this language gives where it is defined otherwise on purpose, and why.
const std::map<std::string, std::string> kDefinedOtherwise = {
    // Text "=" has no prefix matching and no "empty right side matches" rule (SET EXACT OFF
    // in the other program): 'AB' = 'ABC' and 'ABC' = 'AB' are both false here.
    {"\"abc\" = \"ab\"", "L .F."},
    {"\"abc\" = \"\"", "L .F."},
    {"\"abc\" != \"ab\"", "L .T."},
    {"\"abc\" <> \"ab\"", "L .T."},
    {"\"abc\" # \"ab\"", "L .T."},
    // Trailing blanks never count in "=", on either side.
    {"\"ab\" = \"ab \"", "L .T."},
    // MOD truncates both arguments to integers.
    {"MOD(7.5,2)", "N 1"},
    // STR without a decimals argument shows none: the value is rounded to a whole number.
    {"STR(-0.5)", "C \"        -1\""},
    // SUBSTR from a start below 1 gives the empty text.
    {"SUBSTR(\"abc\",0,2)", "C \"\""},
    {"SUBSTR(\"abc\",-2)", "C \"\""},
    // CTOD of an impossible date is the date conversion's error, not an empty date.
    {"CTOD(\"2024-02-30\")", "E '2024-02-30' is not a valid date"},
    // TRANSFORM is not in this language's library.
    {"TRANSFORM(1234.5,\"999,999.99\")", "E There is no function for TRANSFORM"},
    // Arithmetic takes the right operand's type: a date plus or minus a number is a number.
    {"STOD(\"20240301\")+30", "N 2460401"},
    {"STOD(\"20240301\")-1", "N 2460370"},
    // Division by zero follows IEEE arithmetic instead of raising.
    {"1/0", "N inf"},
    {"0/0", "N nan"},
};

std::string describe(const test::Evaluated& r, const CodePage& page) {
    if (!r.error.empty()) return "E " + r.error;
    switch (r.type) {
        case rtText:
            return "C \"" + page.decode(r.value.text()) + "\"";
        case rtBoolean:
            return r.value.asBoolean() ? "L .T." : "L .F.";
        case rtDate: {
            const double day = r.value.asDouble();
            if (!(day >= 1) || day >= kBlankDateValue) return "D 0d00000000";
            return "D 0d" + DTOS(static_cast<std::int32_t>(day));
        }
        case rtFloat:
        case rtInteger: {
            const double v = r.value.asDouble();
            if (std::isnan(v)) return "N nan";
            if (std::isinf(v)) return "N inf";
            std::ostringstream s;
            s.precision(15);
            s << v;
            return "N " + s.str();
        }
        default:
            return "? " + std::to_string(int{r.type});
    }
}

// The reference's value in describe()'s form: numbers without their formatting.
std::string expectedOf(const ReferenceLine& line) {
    if (line.type == "N") {
        std::ostringstream s;
        s.precision(15);
        s << std::stod(line.value);
        return "N " + s.str();
    }
    if (line.type == "E") return "E";
    return line.type + " " + line.value;
}

TEST_F(ExpressionOtherPrograms, ReferenceFileOfAnotherProgram) {
    const auto lines = referenceLines();
    ASSERT_GT(lines.size(), 40u);
    TxbExpUserLink& link = test::emptyLink();
    const CodePage& page = xbExpTextPage(&link);
    std::size_t matched = 0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.expression);
        std::string bytes;
        page.encode(line.expression, bytes);
        test::Evaluated r;
        try {
            r = evaluate(bytes, &link);
        } catch (const std::exception& e) {
            r.error = e.what();  // errors of the date and number conversions
        }
        std::string got = describe(r, page);
        if (line.type == "E" && got.starts_with("E ")) got = "E";
        if (auto it = kDefinedOtherwise.find(line.expression); it != kDefinedOtherwise.end()) {
            EXPECT_EQ(got, it->second);
            continue;
        }
        EXPECT_EQ(got, expectedOf(line));
        ++matched;
    }
    EXPECT_EQ(matched + kDefinedOtherwise.size(), lines.size());
}

}  // namespace
}  // namespace voltari
