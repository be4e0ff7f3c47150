// The expression compiler and evaluator: operators, precedence, type rules, literals, text
// comparison options, errors, text forms and registries.
#include <gtest/gtest.h>

#include "expr/text_ops.h"
#include "expression_support.h"
#include "storage/variant.h"

namespace voltari {
namespace {

using test::Case;
using test::Error;
using test::evaluate;
using test::expectCase;

// Every syntax error starts with this prefix, then quotes the text it failed on and closes the
// quote, so each expected message is built as kSyntax plus that text plus "\"".
const std::string kSyntax = "Syntax Error in expression \"";
// An operation on two different types gives kConflict. An operator that has no meaning for its
// operands' type gives one of the two "required" messages below.
const Error kConflict{"The two sides of an operation do not match"};
const Error kNeedsAssigned{"A assigned value is required but invalid"};
const Error kNeedsNumber{"A number value is required but invalid"};

// Trace of the first rows: in 2+3*4, 3*4=12 is worked out first, then 2+12 gives 14. In 10-4-3,
// (10-4)-3 gives 3, not the 9 that right grouping would give. In 2^3^2, (2^3)^2 is 8^2, which
// gives 64.
TEST(ExpressionOperators, PrecedenceAndAssociativity) {
    const Case cases[] = {
        {"2+3*4", 14.0},
        {"(2+3)*4", 20.0},
        {"2*3^2", 18.0},
        {"10-4-3", 3.0},  // left to right
        {"16/4/2", 2.0},
        {"2^3", 8.0},
        {"2 ** 0", 2.0},  // n <= 1 leaves the left operand
        {"2 ^ -1", 2.0},
        {"2^2.9", 4.0},   // exponent truncated
        {"2^3^2", 64.0},  // (2^3)^2
        {"-5 * 2", -10.0},
        {"1+2 = 3", true},
        {"1 = 1 = .T.", true},  // (1=1) compared with .T.
        // A .AND. ((.NOT. B) .OR. C): a .NOT. after an operator takes all that follows.
        {".F. .AND. .NOT. .T. .OR. .T.", false},
        // (.NOT. B) .OR. (C .AND. A) when the negation opens the expression.
        {".NOT. .T. .OR. .T. .AND. .T.", true},
        {".NOT. 1 = 2", true},
        {"!.F.", true},
        {"NOT .F. AND .F.", false},
        {".T. .OR. .F. .AND. .F.", true},
        {"(.T. .OR. .F.) .AND. .F.", false},
        {"(((1)))", 1.0},
    };
    // expectCase compares each row with its expected value, type or error.
    for (const auto& c : cases) expectCase(c);
}

// Word operators (AND, EQ, GT, LE) and dotted operators compile to the same operators as their
// symbols, in either case of letters. A dotted operator needs both of its periods, and a word
// operator must stand apart from its operand, as the two syntax errors at the end show.
TEST(ExpressionOperators, WordAndSymbolFormsCompileAlike) {
    const Case cases[] = {
        {"true and false", false},
        {"TRUE AND TRUE", true},
        {"TRUE .AND. TRUE", true},
        {"TRUE.AND.TRUE", true},
        {"false .or. true", true},
        {"1 EQ 1", true},
        {"1 NE 1", false},
        {"1 # 2", true},
        {"1 <> 2", true},
        {"1 != 2", true},
        {"2 GT 1", true},
        {"1 LT 2", true},
        {"1 GE 1", true},
        {"1 => 1", true},
        {"0 LE 1", true},
        {"1 =< 0", false},
        {"1 .lt. 2", true},
        {"3 > 2", true},
        {"2 >= 3", false},
        {"2 <= 2", true},
        {"2 < 2", false},
        {"TRUE .AND TRUE", Error{kSyntax + "TRUE .AND TRUE\""}},
        {"TRUE ANDTRUE", Error{kSyntax + "TRUE ANDTRUE\""}},
    };
    for (const auto& c : cases) expectCase(c);
}

// A braced date literal evaluates to its day number: {20000101} is 2451545, so adding 1 gives
// 2451546. The type is a float when the number is on the right and a date when the date is.
TEST(ExpressionOperators, NumericAndDateTypes) {
    const Case cases[] = {
        {"{20000101} + 1", 2451546.0, rtFloat},  // the right operand's type wins
        {"1 + {20000101}", 2451546.0, rtDate},
        {"{20000102} - {20000101}", 1.0, rtFloat},  // days between two dates
        {"{20000102} > {20000101}", true},
        {"{20000101} = 2451545", true},
        {"7 / 2", 3.5},
        {"0.1 + 0.2 = 0.3", false},  // exact, no tolerance
        {"1.5 * 2", 3.0},
    };
    for (const auto& c : cases) expectCase(c);
}

// Text "-" moves the left side's trailing blanks to the end: 'AB  ' - 'CD' gives 'ABCD  '. "="
// ignores trailing blanks but does no prefix matching. "$" finds the empty text in nothing.
TEST(ExpressionOperators, TextOperators) {
    const Case cases[] = {
        {"'AB' + 'CD'", std::string("ABCD")},
        {"'AB  ' - 'CD'", std::string("ABCD  ")},
        {"'AB' - 'CD  '", std::string("ABCD  ")},
        {"'ABC  ' = 'ABC'", true},
        {"'AB' = 'ABC'", false},  // no prefix matching
        {"'ABC' = 'AB'", false},
        {"'' = ''", true},
        {"'' < 'A'", true},
        {"'A' > ''", true},
        {"'abc' $ 'xabcx'", true},
        {"'' $ 'abc'", false},
        {"'ABC' $ 'abc'", false},
        {"'b ' $ 'ab c'", true},  // no trimming
        {"[br] + \"ack\" + 'et'", std::string("bracket")},
        {"'B' > 'A'", true},
        {"'A' # 'B'", true},
    };
    for (const auto& c : cases) expectCase(c);
}

// With booleans, "+" and "^" ask for a number. Comparisons, .NOT., .AND., .OR., "*", "/" and "$"
// on types they do not accept ask for an assigned value instead.
TEST(ExpressionOperators, TypeConflictsAndUndefinedOperators) {
    const Case cases[] = {
        {"1 + 'A'", kConflict},          {"'A' = .T.", kConflict},
        {"{20000101} = 'x'", kConflict}, {".T. > .F.", kNeedsAssigned},
        {".NOT. 5", kNeedsAssigned},     {".T. + .T.", kNeedsNumber},
        {".T. ^ .T.", kNeedsNumber},     {"'a' * 'b'", kNeedsAssigned},
        {"'a' / 'b'", kNeedsAssigned},   {"5 $ 5", kNeedsAssigned},
        {"1 .AND. 1", kNeedsAssigned},   {"'a' .OR. 'b'", kNeedsAssigned},
    };
    for (const auto& c : cases) expectCase(c);
}

// The third and fourth arguments of evaluate turn on case folding and partial compare. With
// partial compare on, "*" and "?" in the right side of "=" act as a pattern rather than as plain
// characters.
TEST(ExpressionOperators, CaseAndPatternOptions) {
    // Each row spells out both options so they can be set separately per expression.
    struct OptionCase {
        std::string expression;
        bool caseInsensitive;
        bool partial;
        bool expected;
    };
    const OptionCase cases[] = {
        {"'abc' = 'ABC'", false, true, false},
        {"'abc' = 'ABC'", true, true, true},
        {"'ABC' $ 'abc'", true, true, false},  // "$" ignores the case option
        {"'SMITH' = 'SM*'", false, true, true},
        {"'BLACKSMITH' = 'SM*'", false, true, true},  // the pattern may occur anywhere
        {"'SM' = 'SM*'", false, true, false},
        {"'SMI' = 'SMIT*'", false, true, false},
        {"'SMITH' = 'SM*'", false, false, false},  // partial compare off: plain text
        {"'SMITH' = '*ITH'", false, true, true},
        {"'smith' = 'SM*'", true, true, true},
        {"'SMITH' # 'SM*'", false, true, false},
        {"'ABCDE' = 'A?C*'", false, true, true},   // "?" counts from the text's start
        {"'ABCDE' = '*B?D'", false, true, false},  // ...and not after a leading "*"
    };
    // ASSERT ends the test at the first row that fails to compile or evaluate, since such a row
    // has no boolean to read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto r = evaluate(c.expression, &test::emptyLink(), c.caseInsensitive, c.partial);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.value.asBoolean(), c.expected);
    }
}

// Unknown function names are reported upper-cased. For "nosuch.name" only the part before the
// period is quoted, and it is quoted as written.
TEST(ExpressionCompiler, ErrorsNameTheirCause) {
    const Case cases[] = {
        {"1 +", Error{kSyntax + "1 +\""}},
        {"1 =", Error{kSyntax + "1 =\""}},
        {"TRUE AND", Error{kSyntax + "TRUE AND\""}},
        {"1 2", Error{kSyntax + "1 2\""}},
        {"1 << 2", Error{kSyntax + "1 << 2\""}},
        {"(1 +)", Error{kSyntax + "1 +\""}},  // names the group it lies in
        {".5", Error{"Missing closing period"}},
        {".X.", Error{"Expecting \".T.\" or \".F.\""}},
        {"(1", Error{"Missing closing parentheses"}},
        {"UPPER('a'", Error{"Missing closing parentheses"}},
        {"'abc", Error{"Missing closing \"'\" on literal"}},
        {"\"abc", Error{"Missing closing \"\"\" on literal"}},
        {"[abc", Error{"Missing closing \"[\" on literal"}},
        {"{2000", Error{"Missing closing \"{\" on literal"}},
        {"LEFT ('AB', 2)", Error{"There is no function for LEFT"}},
        {"NOSUCH", Error{"There is no function for NOSUCH"}},
        {"nosuch.name", Error{"There is no function for nosuch"}},
        {"nosuch(1)", Error{"There is no function for NOSUCH"}},
        {"TRUE .AND.", Error{"Target value missing for .AND. operation"}},
        {"!", Error{kSyntax + "!\""}},  // the negation still needs its operand
    };
    for (const auto& c : cases) expectCase(c);
}

TEST(ExpressionCompiler, LiteralsAndGroups) {
    const Case cases[] = {
        {"0.5", 0.5},
        {"+7", 7.0},
        {"1.2.3", 0.0},  // reads as no number: 0 without an error
        {".t.", true},
        {".F.", false},
        {"'it''s'", Error{kSyntax + "'it''s'\""}},  // no escapes
        {"\"it's\"", std::string("it's")},
        {"(\")\")", std::string(")")},  // a quoted parenthesis does not close the group
        {"SUBSTR('ABCDE',,2)", std::string("BCDE")},  // empty arguments are skipped
        {"UPPER( 'a' )", std::string("A")},
        {"upper('a')", std::string("A")},
        {"  'a'  ", std::string("a")},
    };
    for (const auto& c : cases) expectCase(c);
}

// An empty expression leaves the target value untouched and reports rtUnknown. "()" evaluates but
// yields rtEmpty and an unassigned value, so a caller has to check assigned() before reading it.
TEST(ExpressionCompiler, EmptyGroupAndEmptyExpression) {
    TxbExpHandler empty(&test::emptyLink(), "");
    TxbExpValue value;
    value.setText("kept");
    empty.ExpressionResult(value);
    EXPECT_EQ(empty.ResultType(), rtUnknown);
    EXPECT_EQ(value.text(), "kept");

    TxbExpHandler group(&test::emptyLink(), "()");
    TxbExpValue unassigned;
    group.ExpressionResult(unassigned);
    EXPECT_EQ(group.ResultType(), rtEmpty);
    EXPECT_FALSE(unassigned.assigned());
}

// With a null link, TRUE is looked up as a field or variable and reported as unknown. PI() still
// resolves through the function library, and FIELD is reported as a missing function.
TEST(ExpressionCompiler, WithoutLinkVariablesAreUnknownButFunctionsWork) {
    auto r = evaluate("TRUE", nullptr);
    EXPECT_EQ(r.error, "Field/variable TRUE is unknown");
    r = evaluate("PI() * 2", nullptr);
    EXPECT_EQ(r.error, "");
    EXPECT_NEAR(r.value.asDouble(), 6.283185307179586, 1e-12);
    r = evaluate("NOFUNC(1)", nullptr);
    EXPECT_EQ(r.error, "There is no function for NOFUNC");
    r = evaluate("FIELD", nullptr);
    EXPECT_EQ(r.error, "There is no function for FIELD");
}

// A failed SetExpression throws and leaves neither the earlier "1+1" tree nor its text behind. A
// constructor given bad text throws the same exception type.
TEST(ExpressionCompiler, FailedCompileLeavesNoTree) {
    TxbExpHandler handler(&test::emptyLink(), "1+1");
    EXPECT_THROW(handler.SetExpression("1 +"), EXbaseExpression);
    EXPECT_EQ(handler.RootObject, nullptr);
    EXPECT_EQ(handler.GetExpression(), "");
    EXPECT_THROW(TxbExpHandler(&test::emptyLink(), "(("), EXbaseExpression);
}

// 20000 openings of each kind must end in some error rather than a crash. A chain of 5000
// additions gives the same message that 5000 signs give in the other test file.
TEST(ExpressionCompiler, DeepNestingIsAnErrorNotACrash) {
    for (const std::string open : {"(", "UPPER(", ".NOT. .T. .AND. "}) {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += open;
        text += "'x'";
        const auto r = evaluate(text);
        EXPECT_FALSE(r.error.empty()) << open;
    }
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += "+1";
    EXPECT_EQ(evaluate(chain).error, "Expression cannot be evaluated");
    // Nesting that real expressions use stays well inside the limits.
    std::string fifty = std::string(50, '(') + "1" + std::string(50, ')');
    EXPECT_EQ(evaluate(fifty).error, "");
    std::string sum = "1";
    for (int i = 0; i < 500; ++i) sum += "+1";
    EXPECT_EQ(evaluate(sum).value.asDouble(), 501);
}

// The message quotes only the innermost failing group "2 *", while where() carries the position.
// FAIL() is reached only if the constructor did not throw.
TEST(ExpressionCompiler, ErrorsCarryTheColumnInWhere) {
    try {
        TxbExpHandler handler(&test::emptyLink(), "1 + (2 * )");
        FAIL();
    } catch (const EXbaseExpression& e) {
        EXPECT_EQ(std::string(e.what()), kSyntax + "2 *\"");
        EXPECT_NE(e.where().find("column"), std::string::npos) << e.where();
    }
}

// GetExpression rebuilds the text from the compiled tree. It drops blanks, upper-cases names and
// operators, and writes text literals in double quotes and "$" as "in string". It keeps number
// literals as typed (2.50) and writes a date literal as xbExpDTOC of its day number.
TEST(ExpressionTextForms, RebuildEnumerateAndCount) {
    struct FormCase {
        std::string expression;
        std::string rebuilt;
    };
    const FormCase cases[] = {
        {"PI >= 1", "PI>=1"},
        {"'X' $ 'Y'", "\"X\"in string\"Y\""},
        {"upper('a') + [b]", "UPPER(\"a\")+\"b\""},
        {".not. .t.", ".NOT..T."},
        {"(1 + 2.50) * -3", "(1+2.50)*-3"},
        {"SUBSTR('abc', 2, 1)", "SUBSTR(\"abc\",2,1)"},
        {"{20000101}", "{" + xbExpDTOC(2451545) + "}"},
    };
    for (const auto& c : cases) {
        TxbExpHandler handler(&test::emptyLink(), c.expression);
        EXPECT_EQ(handler.GetExpression(), c.rebuilt) << c.expression;
    }
    // EnumerateType(16) lists the names of the operands of type 16 in the order they occur, each
    // followed by ";". Type 16 is also what the field-variable registry reports below, and 17
    // matches nothing in this expression.
    TxbExpHandler handler(&test::emptyLink(), "UPPER('a') + STR(PI * 2) + (TRUE = FALSE)");
    EXPECT_EQ(handler.OperandCount, 7);
    EXPECT_EQ(handler.EnumerateType(16), "PI;TRUE;FALSE;");
    EXPECT_EQ(handler.EnumerateType(17), "");
}

// A user function whose result is its own call count, starting at 1, so a sum of its results shows
// how many call sites ran.
class CountingFunction : public TxbUserDefFunction {
  public:
    explicit CountingFunction(std::string name) : name_(std::move(name)) {}
    std::string FunctionName() const override { return name_; }
    void FunctionResult(TxbExpFunction&, TxbExpValue& value, TxbExpResultType& type) override {
        value.setFloat(++calls);
        type = rtFloat;
    }
    int calls = 0;

  private:
    std::string name_;
};

// "Len" registers although the library has LEN, but a second "LEN" is refused, so names are
// compared without regard to case. The first name reads back upper-cased. A null function returns
// true but is not counted. Out-of-range indices give "" and nullptr.
TEST(ExpressionRegistries, LibraryNamesWinAndDuplicatesAreRefused) {
    TxbExpUserLink link;
    auto own = std::make_unique<CountingFunction>("Len");
    auto* ownLen = own.get();
    EXPECT_TRUE(link.RegisterFunction(std::move(own)));
    EXPECT_FALSE(link.RegisterFunction(std::make_unique<CountingFunction>("LEN")));
    EXPECT_TRUE(link.RegisterFunction(std::make_unique<CountingFunction>("TICK")));
    EXPECT_TRUE(link.RegisterFunction(nullptr));
    EXPECT_EQ(link.FunctionReg.Count(), 2);
    EXPECT_EQ(link.FunctionReg.FunctionName(0), "LEN");
    EXPECT_EQ(link.FunctionReg.FunctionName(5), "");
    EXPECT_EQ(link.FunctionReg.FunctionLink(-1), nullptr);

    // The library's LEN is chosen over the registered one, so its call counter stays at 0.
    EXPECT_EQ(evaluate("LEN('abc')", &link).value.asDouble(), 3);  // the library's LEN
    EXPECT_EQ(ownLen->calls, 0);
    // Two call sites that each run once give 1 + 2 = 3.
    TxbExpHandler tick(&link, "tick() + TICK()");
    TxbExpValue value;
    tick.ExpressionResult(value);
    EXPECT_EQ(value.asDouble(), 3);  // each call site evaluated, right side first

    // Library size: 55 functions, the 16 that other programs' keys use, 3 variables.
    EXPECT_EQ(XBFunctionRegistry().Count(), 71);
    EXPECT_EQ(XBVariableRegistry().Count(), 3);
}

// A field variable that yields the text "field" under whatever names it is registered with.
class NamedVariable : public TxbUserDefFieldVar {
  public:
    using TxbUserDefFieldVar::TxbUserDefFieldVar;
    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        value.setText("field");
        type = rtText;
    }
};

// A name list separated by ";" registers each name. RegCount counts the names that were added, and
// FieldVarName is the first name upper-cased.
TEST(ExpressionRegistries, VariablesUnderSeveralNames) {
    TxbExpUserLink link;
    auto var = std::make_unique<NamedVariable>("name;t.name");
    auto* raw = var.get();
    EXPECT_TRUE(link.RegisterFieldVar(std::move(var)));
    EXPECT_EQ(raw->RegCount, 2);
    EXPECT_EQ(raw->FieldVarName(), "NAME");
    // Registration returns false when any name is taken, yet the free names are still added. The
    // registry then holds NAME, the alias and OTHER, which makes 3.
    auto clash = std::make_unique<NamedVariable>("NAME;OTHER");
    auto* clashRaw = clash.get();
    EXPECT_FALSE(link.RegisterFieldVar(std::move(clash)));
    EXPECT_EQ(clashRaw->RegCount, 1);  // OTHER still added
    EXPECT_EQ(link.FieldVarReg.Count(), 3);
    EXPECT_EQ(link.FieldVarReg.FieldVarType(0), 16);
    EXPECT_EQ(link.FieldVarReg.FieldVarType(9), 0);
    EXPECT_FALSE(link.RegisterFieldVar(std::make_unique<NamedVariable>("NAME")));  // freed

    // The alias "t.name" resolves both as written and as "T->NAME", and "other" resolves without
    // regard to case.
    for (const char* text : {"NAME", "t.name", "T->NAME", "other"}) {
        const auto r = evaluate(text, &link);
        EXPECT_EQ(r.error, "") << text;
        EXPECT_EQ(r.value.text(), "field") << text;
    }
    // PI, TRUE and FALSE are the program's, whatever a table registers.
    TxbExpUserLink shadow;
    shadow.RegisterFieldVar(std::make_unique<NamedVariable>("PI"));
    EXPECT_EQ(evaluate("PI", &shadow).type, rtFloat);
}

// ExpressionAsVariant maps text, float and boolean results to the matching variant types, with a
// true boolean read back as "T". A date plus a number stays a float and keeps its fraction:
// 2452394 + 0.9 gives 2452395.9.
TEST(ExpressionVariant, ResultsByType) {
    struct VariantCase {
        std::string expression;
        TxbVariantType type;
        std::string text;  // GetString of the variant
        TxbExpResultType resultType;
    };
    const VariantCase cases[] = {
        {"'ab' + 'c'", TxbVariantType::xbvtText, "abc", rtText},
        {"1.5 * 2", TxbVariantType::xbvtFloat, "3", rtFloat},
        {".T. .AND. .T.", TxbVariantType::xbvtBoolean, "T", rtBoolean},
        {"{20020430} + 0.9", TxbVariantType::xbvtFloat, "2452395.9", rtFloat},
    };
    for (const auto& c : cases) {
        TxbExpHandler handler(&test::emptyLink(), c.expression);
        TxbVariant target;
        handler.ExpressionAsVariant(target);
        EXPECT_EQ(target.VarType, c.type) << c.expression;
        EXPECT_EQ(target.GetString(), c.text) << c.expression;
        EXPECT_EQ(handler.ResultType(), c.resultType) << c.expression;
    }
    // Here the date is on the right, so the result is a date and the fraction is dropped:
    // 2452395.9 becomes 2452395. CTOD('') gives the date 0.
    TxbVariant date;
    TxbExpHandler day(&test::emptyLink(), "0.9 + {20020430}");  // a date, truncated
    day.ExpressionAsVariant(date);
    EXPECT_EQ(date.VarType, TxbVariantType::xbvtDate);
    EXPECT_EQ(date.GetDate(), 2452395);
    TxbExpHandler blank(&test::emptyLink(), "CTOD('')");
    blank.ExpressionAsVariant(date);
    EXPECT_EQ(date.GetDate(), 0);

    // Unassigned values and unknown types leave the target as it was.
    TxbVariant kept;
    kept.PutString("kept");
    // "()" yields an unassigned value, so the variant keeps its earlier text.
    TxbExpHandler group(&test::emptyLink(), "()");
    group.ExpressionAsVariant(kept);
    EXPECT_EQ(kept.GetString(), "kept");
    TxbExpHandler empty(&test::emptyLink(), "");
    empty.ExpressionAsVariant(kept);
    EXPECT_EQ(kept.VarType, TxbVariantType::xbvtText);
    EXPECT_EQ(kept.GetString(), "");
    EXPECT_EQ(empty.ResultType(), rtUnknown);
}

}  // namespace
}  // namespace voltari
