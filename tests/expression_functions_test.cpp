// The function library, family by family: the documented examples and the boundaries that
// matter (empty texts, negative counts, out-of-range and missing arguments, mixed types).
#include <gtest/gtest.h>

#include "expr/text_ops.h"
#include "expression_support.h"
#include "storage/dates.h"
#include "storage/locale.h"

namespace voltari {
namespace {

using test::Case;
using test::Error;
using test::evaluate;
using test::expectCase;

// Builds the error text a function raises when argument n is missing or of the wrong type, naming
// the type wanted, the position and the function.
Error needed(const std::string& type, int n, const std::string& function) {
    return Error{type + " needed for Argument " + std::to_string(n) + " of " + function};
}
// Builds the error text for a numeric argument outside the range a function allows, with allowed
// as the closing phrase of the message.
Error range(const std::string& what, const std::string& allowed) {
    return Error{"Argument for " + what + " must be " + allowed};
}

// Each test starts in en_US, and TearDown sets an empty locale name afterwards, so a test that
// switches locale, as the decimal-separator test does, does not pass its choice on to the next
// test.
class ExpressionFunctions : public ::testing::Test {
  protected:
    // Upper and lower case follow the engine's locale; these cases are written for en_US.
    void SetUp() override { setEngineLocale("en_US"); }
    void TearDown() override { setEngineLocale(""); }
};

TEST_F(ExpressionFunctions, Text) {
    // Counts and positions are lenient. A zero, negative or fractional count is cut toward zero
    // and yields an empty text rather than an error, so LEFT('ABC', 2.9) is "AB" and LEFT('ABC',
    // -2) is "". Only counts above 1048576 are refused. LEFT pads a short text to the count, but
    // RIGHT does not. Pad functions turn any first argument into text, while their fill must be
    // exactly one character. AT, given no occurrence number, finds the first one, and a zero or
    // negative occurrence number gives 0.
    const Case cases[] = {
        {"ALLTRIM('  a b ' + CHR(9))", std::string("a b")},
        {"LTRIM('  ab ')", std::string("ab ")},
        {"TRIM('ab  ')", std::string("ab")},
        {"RTRIM('ab  ')", std::string("ab")},
        {"TRIM('')", std::string("")},
        {"ASC('')", 0.0},
        {"ASC('A')", 65.0},
        {"ASC(CHR(200))", 200.0},
        {"CHR(65)", std::string("A")},
        {"CHR(256)", Error{"A Byte value is required but invalid"}},
        {"CHR(-1)", Error{"A Byte value is required but invalid"}},
        {"AT('a', 'banana', 2)", 4.0},
        {"AT('a', 'banana', 5)", 6.0},  // fewer occurrences: the last one found
        {"AT('a', 'banana')", 2.0},
        {"AT('x', 'banana')", 0.0},
        {"AT('', 'abc')", 0.0},
        {"AT('a', 'banana', 0)", 0.0},
        {"AT('a', 'banana', -3)", 0.0},
        {"AT('ana', 'banana', 2)", 4.0},  // occurrences overlap
        {"ATC('A', 'banana')", 2.0},
        {"ATC('NA', 'banana', 2)", 5.0},
        {"AT(1, 'abc')", needed("Text", 1, "AT")},
        {"LEFT('AB', 4)", std::string("AB  ")},
        {"LEFT('ABC', 0)", std::string("")},
        {"LEFT('ABC', 0.01)", std::string("")},
        {"LEFT('ABC', 2.9)", std::string("AB")},
        {"LEFT('ABC', -2)", std::string("")},
        {"LEFT('ABC', 99999999)", range("LEFT", "1048576 or less")},
        {"RIGHT('AB', 4)", std::string("AB")},
        {"RIGHT('ABCD', 2)", std::string("CD")},
        {"RIGHT('ABCD', 0)", std::string("")},
        {"RIGHT('ABCD', -1)", std::string("")},
        {"SUBSTR('ABCDE', 2, 2)", std::string("BC")},
        {"SUBSTR('ABCDE', 9)", std::string("")},
        {"SUBSTR('ABCDE', 0)", std::string("")},
        {"SUBSTR('ABCDE', -2)", std::string("")},
        {"SUBSTR('ABCDE', 4, 9)", std::string("DE")},
        {"SUBSTR('ABCDE', 2)", std::string("BCDE")},
        {"SUBSTR('ABCDE', 2, 0)", std::string("")},
        {"SUBSTR('ABCDE', 2, -1)", std::string("")},
        {"SUBSTR('ABCDE', 2, 'x')", std::string("BCDE")},  // a non-number count: the rest
        {"SUBSTR('', 1)", std::string("")},
        {"SUBSTR('ABC')", needed("Number", 2, "SUBSTR")},
        {"SUBSTR(5, 1)", needed("Text", 1, "SUBSTR")},
        {"PADL('AB', 5)", std::string("   AB")},
        {"PADR('AB', 5)", std::string("AB   ")},
        {"PADC('AB', 5, '*')", std::string("*AB**")},
        {"PADR('ABCDEF', 3)", std::string("ABCDEF")},
        {"PADL(PADR('A', 3, '-'), 5, '+')", std::string("++A--")},  // each call its own fill
        {"PADC('AB', 5, '**')", Error{"A Char value is required but invalid"}},
        {"PADC('AB', 5, 1)", Error{"A Char value is required but invalid"}},
        {"PADL(42, 5, '0')", std::string("00042")},
        {"PADL(.T., 3)", std::string("  T")},
        {"PADL()", Error{"Value needed for Argument 1 of Pad"}},
        {"PROPER('mc-donald 3RD')", std::string("Mc-Donald 3rd")},
        {"PROPER('abc')", std::string("Abc")},
        {"PROPER(\"o'neil\")", std::string("O'neil")},  // the apostrophe is no word break
        {"PROPER('')", std::string("")},
        {"SOUNDEX('')", std::string("0000")},
        {"SOUNDEX('A')", std::string("A000")},
        {"SOUNDEX('Robert')", std::string("R163")},
        {"SOUNDEX('TYMCZAK')", std::string("T520")},
        {"SOUNDEX('PFISTER')", std::string("P123")},
        {"SOUNDEX('AEIOU')", std::string("A000")},
        {"SPACE(3)", std::string("   ")},
        {"SPACE(0)", std::string("")},
        {"SPACE(-5)", std::string("")},
        {"STRTRAN('aaa', 'a', 'b')", std::string("bbb")},
        {"STRTRAN('aaa', 'a', 'b', 2)", std::string("abb")},
        {"STRTRAN('aaa', '', 'b')", std::string("aaa")},
        {"STRTRAN('', 'a', 'b')", std::string("")},
        {"STRTRAN('a-b-c-d', '-', '+', 2, 1)", std::string("a-b+c-d")},
        {"STRTRAN('a-b-c', '-')", std::string("abc")},
        {"STRTRAN('a-b', '-', 5)", std::string("ab")},
        {"UPPER('abc')", std::string("ABC")},
        {"UPPER('')", std::string("")},
        {"LOWER('ABC')", std::string("abc")},
        {"LEN('ab  ')", 4.0},
        {"LEN('')", 0.0},
        {"LEN(5)", needed("Text", 1, "LEN")},
        {"VAL('12.5')", 12.5},
        {"VAL('12abc')", 12.0},  // the number ends where its digits end
        {"VAL('')", 0.0},
        {"VAL(' -3 ')", -3.0},
        {"DESCEND('AB')", std::string("\xBF\xBE")},
        {"DESCEND(5)", -5.0},
        {"DESCEND(.T.)", false},
    };
    // expectCase checks each expression against its expected value, or against the error text it
    // must raise.
    for (const auto& c : cases) expectCase(c);
}

TEST_F(ExpressionFunctions, Numeric) {
    // MOD(7, 0) gives back the dividend instead of failing, and MOD(7.9, 2) gives 1 rather than
    // 1.9, so the result carries no fraction. STR's width defaults to 10, as STR(3.7) shows. A
    // width too small for the number fills with asterisks, a width of zero or less gives an empty
    // text, and a negative or non-numeric decimals count acts as zero. Out-of-range arguments to
    // ACOS, ASIN, LOG and LOG10 raise the range message rather than returning NaN.
    const Case cases[] = {
        {"ABS(-2.5)", 2.5},
        {"ABS('x')", needed("Number", 1, "ABS")},
        {"ABS()", needed("Number", 1, "ABS")},
        {"INT(-2.7)", -2.0},
        {"INT(2.7)", 2.0},
        {"CEILING(2.1)", 3.0},
        {"CEILING(-2.1)", -2.0},
        {"FLOOR(-2.1)", -3.0},
        {"FLOOR(1000000000000)", 2147483647.0},  // held at the 32-bit range
        {"MOD(-7, 3)", 2.0},                     // the divisor's sign
        {"MOD(7.9, 2)", 1.0},
        {"MOD(7, 0)", 7.0},
        {"MOD(7, -1)", 0.0},
        {"ACOS(1)", 0.0},
        {"ACOS(1.5)", range("ACOS", "-1 to +1")},
        {"ASIN(-2)", range("ASIN", "-1 to +1")},
        {"ASIN(1)", 1.5707963267948966},
        {"ATAN(1)", 0.7853981633974483},
        {"ATN2(1, -1)", 2.356194490192345},
        {"COS(0)", 1.0},
        {"SIN(0)", 0.0},
        {"TAN(0)", 0.0},
        {"DTOR(180)", 3.141592653589793},
        {"RTOD(PI())", 180.0},
        {"LOG(1)", 0.0},
        {"LOG(0)", range("LOG", "> 0")},
        {"LOG10(-1)", range("LOG10", "> 0")},
        {"LOG10(1000)", 3.0},
        {"PI()", 3.141592653589793},
        {"PI", 3.141592653589793},
        {"STR(3.7)", std::string("         4")},
        {"STR(2.5, 6, 2)", std::string("  2.50")},
        {"STR(-2.5, 6, 1)", std::string("  -2.5")},
        {"STR(2.5, 3)", std::string("  3")},  // halves away from zero
        {"STR(-2.5, 3)", std::string(" -3")},
        {"STR(0.125, 5, 2)", std::string(" 0.13")},
        {"STR(123456, 5)", std::string("*****")},
        // From 10^36 the scientific form, as a numeric field writes it, when the width holds it.
        {"STR(2 * 10 ^ 36, 10)", std::string(" 2.0E+0036")},
        {"STR(-2.5 * 10 ^ 40, 12)", std::string("-2.500E+0040")},
        {"STR(2 * 10 ^ 36, 9)", std::string("*********")},
        {"STR(1, 0)", std::string("")},
        {"STR(1, -3)", std::string("")},
        {"STR(1.5, 4, -2)", std::string("   2")},
        {"STR(7, 3, 'x')", std::string("  7")},
        {"STR('7')", needed("Number", 1, "STR")},
        {"STRZERO(42, 5)", std::string("00042")},
        {"STRZERO(-5, 5)", std::string("000-5")},
        {"STRZERO(3.14159, 6, 2)", std::string("003.14")},
    };
    for (const auto& c : cases) expectCase(c);
}

// The link's DefaultStrWidth sets STR's width when none is given. A positive value is used as it
// stands, -1 takes the first argument's width, and a null link falls back to 10.
TEST_F(ExpressionFunctions, StrWidthFollowsTheLink) {
    TxbExpUserLink link;
    link.DefaultStrWidth = 4;
    expectCase({"STR(12)", std::string("  12")}, &link);
    link.DefaultStrWidth = -1;  // the first argument's width: a literal's source length
    // 12.50 is five characters long, so the width is 5 and the value rounds to 13 with no
    // decimals, giving three blanks and 13.
    expectCase({"STR(12.50)", std::string("   13")}, &link);
    expectCase({"STR(1 + 1)", std::string("")}, &link);  // computed values have width 0
    expectCase({"STR(12)", std::string("        12")}, nullptr);
}

TEST_F(ExpressionFunctions, Dates) {
    // CTOD treats its empty inputs differently. An empty text gives the empty date, held as 1e100,
    // while eight blanks or eight zeros give 0, and digits that name no day give a fixed date
    // rather than failing. Functions of a date treat both 0 and the empty date as no day: DOW
    // gives 0 and DTOS eight blanks. DTOS drops a day fraction, so 2452395.9 is still 20020430.
    // DTOC writes month/day/year by default and the compact form when its format is 1.
    const Case cases[] = {
        {"CTOD('20020430')", 2452395.0, rtDate},
        {"CTOD('')", 1e100, rtDate},
        {"CTOD('        ')", 0.0, rtDate},
        {"CTOD('00000000')", 0.0, rtDate},
        {"CTOD('20021332')", 2415019.0, rtDate},  // digits that name no day
        {"DTOS(CTOD('20020430'))", std::string("20020430")},
        {"DTOS(CTOD(''))", std::string("        ")},
        {"DTOS(0)", std::string("        ")},
        {"DTOS(2452395.9)", std::string("20020430")},
        {"DTOS('x')", needed("Date", 1, "DTOS")},
        {"DOW(CTOD('20020430'))", 3.0},
        {"DOW(CTOD(''))", 0.0},
        {"DOW(0)", 0.0},
        {"DTOC(CTOD('20020430'), 1)", std::string("20020430")},
        {"DTOC(CTOD(''))", std::string(10, ' ')},
        {"DTOC(CTOD('20020430'))", std::string("04/30/2002")},
        {"CTOD('04/30/2002') = CTOD('20020430')", true},
        {"{20020430} + 1 - {20020430}", 1.0},
        {"DESCEND({20020430})", 5231808.0 - 2452395.0, rtDate},
        {"DESCEND(CTOD(''))", 1e100, rtDate},
        {"EMPTY(CTOD(''))", true},
        {"EMPTY({20020430})", false},
    };
    for (const auto& c : cases) expectCase(c);
    // DATE() is compared with CurDate() read just afterwards, so the two agree unless midnight
    // passes between the calls.
    const auto today = evaluate("DATE()");
    EXPECT_EQ(today.type, rtDate);
    EXPECT_EQ(today.value.asDouble(), CurDate());
}

TEST_F(ExpressionFunctions, FunctionsOtherProgramsKeysUse) {
    // ROUND rounds as the decimal text reads: 2.675 and 1.005 round up, though their nearest
    // doubles lie just below the half, and -2.5 goes away from zero to -3. A negative place count
    // rounds to tens, hundreds and so on. STUFF treats a start of 0 as 1 and appends when the
    // start lies past the end. RAT counts occurrences from the end. The IS tests look only at the
    // first character, and an empty text is false.
    const Case cases[] = {
        {"ROUND(2.675, 2)", 2.68, rtFloat},
        {"ROUND(-2.5, 0)", -3.0},
        {"ROUND(1.005, 2)", 1.01},
        {"ROUND(1250, -2)", 1300.0},
        {"ROUND(1234.5678, 1)", 1234.6},
        {"ROUND(7, 3)", 7.0},
        {"ROUND('1', 0)", needed("Number", 1, "ROUND")},
        {"SQRT(16)", 4.0},
        {"SQRT(-1)", range("SQRT", ">= 0")},
        {"EXP(0)", 1.0},
        {"EXP(1)", 2.718281828459045},
        {"YEAR({20240229})", 2024.0},
        {"MONTH({20240229})", 2.0},
        {"DAY({20240229})", 29.0},
        {"YEAR(CTOD(''))", 0.0},
        {"MONTH(CTOD(''))", 0.0},
        {"DAY(0)", 0.0},
        {"CMONTH({20020430})", std::string("April")},
        {"CMONTH(CTOD(''))", std::string("")},
        {"CDOW({20020430})", std::string("Tuesday")},
        {"CDOW(CTOD(''))", std::string("")},
        {"CDOW(2147483647)", std::string("Tuesday")},
        {"DOW(2147483647)", 3.0},
        {"STOD('20020430')", 2452395.0, rtDate},
        {"STOD('20021332')", 1e100, rtDate},  // no such day: the empty date, never another
        {"STOD('        ')", 1e100, rtDate},
        {"DTOS(STOD('00010101'))", std::string("00010101")},
        {"REPLICATE('ab', 3)", std::string("ababab")},
        {"REPLICATE('ab', 0)", std::string("")},
        {"REPLICATE('ab', -2)", std::string("")},
        {"REPLICATE('ab', 999999)", range("REPLICATE", "1048576 or less")},
        {"STUFF('abcdef', 2, 3, 'XY')", std::string("aXYef")},
        {"STUFF('abc', 2, 0, '-')", std::string("a-bc")},
        {"STUFF('abc', 9, 1, 'Z')", std::string("abcZ")},
        {"STUFF('abc', 0, 1, 'Z')", std::string("Zbc")},
        {"STUFF('abc', 2, 99, '')", std::string("a")},
        {"RAT('a', 'banana')", 6.0},
        {"RAT('a', 'banana', 2)", 4.0},
        {"RAT('a', 'banana', 4)", 0.0},
        {"RAT('ana', 'banana', 2)", 2.0},  // occurrences overlap
        {"RAT('', 'abc')", 0.0},
        {"RAT('x', 'banana')", 0.0},
        {"ISALPHA('abc')", true},
        {"ISALPHA('1bc')", false},
        {"ISALPHA('')", false},
        {"ISDIGIT('7a')", true},
        {"ISDIGIT('a7')", false},
        {"ISUPPER('Ab')", true},
        {"ISUPPER('aB')", false},
        {"ISUPPER('1')", false},
        {"ISLOWER('aB')", true},
        {"ISLOWER('Ab')", false},
        {"ISLOWER(' ')", false},
    };
    for (const auto& c : cases) expectCase(c);
}

// The link's TranslateOEM flag, not the fixture's en_US locale, decides which code page the
// character tests read, so the same byte can be a letter under one flag and not under the other.
TEST_F(ExpressionFunctions, CharacterTestsKnowTheLettersOfTheTablesCodePage) {
    // Without OEM translation the texts are ANSI (cp1252 here): é is a lower-case letter.
    TxbExpUserLink ansi;
    ansi.TranslateOEM = false;
    expectCase({"ISALPHA(CHR(233))", true}, &ansi);
    expectCase({"ISLOWER(CHR(233))", true}, &ansi);
    expectCase({"ISUPPER(CHR(201))", true}, &ansi);
    expectCase({"ISALPHA(CHR(215))", false}, &ansi);  // the multiplication sign
    // With it they are OEM (cp437 here): é is 0x82, É 0x90.
    TxbExpUserLink oem;
    oem.TranslateOEM = true;
    expectCase({"ISLOWER(CHR(130))", true}, &oem);
    expectCase({"ISUPPER(CHR(144))", true}, &oem);
}

TEST_F(ExpressionFunctions, CtodFailurePassesThroughUnchanged) {
    // The handler is built directly, not through expectCase, so that the exception type itself can
    // be checked: a text that is not a date makes ExpressionResult throw EConvertError.
    TxbExpHandler handler(&test::emptyLink(), "CTOD('no date')");
    TxbExpValue value;
    EXPECT_THROW(handler.ExpressionResult(value), EConvertError);
}

TEST_F(ExpressionFunctions, Logical) {
    // IIF's result takes the type of the branch chosen. EMPTY with no argument is false, and a
    // text counts as empty only when it holds nothing but spaces. INLIST matches when the first
    // text begins with a list entry, so 'B  ' matches 'B' but 'B' does not match 'B  ', and values
    // of different types never match. MAX and MIN need at least one argument, all of the same
    // type, and they compare texts by character code, so 'a' beats 'B'.
    const Case cases[] = {
        {"IIF(.T., 1, 'x')", 1.0, rtFloat},
        {"IIF(.F., 1, 'x')", std::string("x")},
        {"IIF(1 > 2, 'a', 'b')", std::string("b")},
        {"IIF(1, 2, 3)", needed("Boolean", 1, "IIF")},
        {"IIF(.T., 1, CHR(999))", 1.0},  // the other branch is never evaluated
        {"EMPTY(0)", true},
        {"EMPTY('   ')", true},
        {"EMPTY('')", true},
        {"EMPTY(CHR(9))", false},  // only spaces count
        {"EMPTY(.F.)", true},
        {"EMPTY(1)", false},
        {"EMPTY(.T.)", false},
        {"EMPTY()", false},
        {"BETWEEN(5, 1, 5)", true},
        {"BETWEEN(0, 1, 5)", false},
        {"BETWEEN('b', 'a', 'c')", true},
        {"BETWEEN('B', 'a', 'c')", false},  // character codes, not the locale
        {"BETWEEN({20020430}, 2452395, 2452396)", true},
        {"BETWEEN(5, 'a', 'z')", needed("Number", 2, "BETWEEN")},
        {"INLIST('B  ', 'A', 'B')", true},
        {"INLIST('B', 'A', 'B  ')", false},
        {"INLIST(5)", false},
        {"INLIST(5, 1, 5)", true},
        {"INLIST(5, '5')", false},
        {"INLIST()", false},
        {"MAX(3, 7, 5)", 7.0},
        {"MIN(3, 7, 5)", 3.0},
        {"MAX('a', 'B')", std::string("a")},
        {"MAX(1, 'a')", Error{"All arguments for Max() must be of the same type"}},
        {"MIN({20020430}, 5)", Error{"All arguments for Min() must be of the same type"}},
        {"MIN()", Error{"A value is required for Min()"}},
        {"MAX()", Error{"A value is required for Max()"}},
        {"MAX(4)", 4.0},
        {"TRUE .AND. .NOT. FALSE", true},
    };
    for (const auto& c : cases) expectCase(c);
}

TEST_F(ExpressionFunctions, Financial) {
    // FV(100, 0.1, 2) is 100 * (1.1^2 - 1) / 0.1 = 210. Payment time 1 pays at the start of each
    // period, multiplying by 1.1 to give 231. A present value of 1000 adds 1000 * 1.21 to reach
    // 1420. PV(0, 0.1, 2, 121) discounts the future value alone: 121 / 1.21 = 100. A zero rate
    // gives payments times periods.
    const Case cases[] = {
        {"FV(100, 0.1, 2)", 210.0},
        {"FV(100, 0.1, 2, 0, 1)", 231.0},
        {"FV(100, 0.1, 2, 0, -1)", 210.0},  // -1 is accepted and treated as 0
        {"FV(100, 0.1, 2, 1000)", 1420.0},
        {"FV(100, 0, 3)", 300.0},  // no interest: the payments themselves
        {"FV(100, 0.1, 2, 0, 2)", range("FV PaymentTime", "0 or 1")},
        {"FV(100, 0.1)", needed("Number", 3, "FV")},
        {"PV(100, 0.1, 2)", 173.55371900826447},
        {"PV(100, 0.1, 2, 0, 1)", 190.9090909090909},
        {"PV(0, 0.1, 2, 121)", 100.0},
        {"PV(100, 0, 2)", 200.0},
        {"PV(100, 0.1, 2, 0, 3)", range("PV PaymentTime", "0 or 1")},
    };
    for (const auto& c : cases) expectCase(c);
}

TEST_F(ExpressionFunctions, ValReadsTheLocaleDecimalSeparator) {
    // Under ru_RU, VAL takes a comma as the decimal point and still accepts a full stop. Reading
    // stops at a second separator, so '1,2,3' is 1.2. Back in en_US the comma ends the number, so
    // '12,5' is 12.
    setEngineLocale("ru_RU");
    expectCase({"VAL('12,5')", 12.5});
    expectCase({"VAL('12.5')", 12.5});
    expectCase({"VAL('1,2,3')", 1.2});
    setEngineLocale("en_US");
    expectCase({"VAL('12,5')", 12.0});
}

TEST_F(ExpressionFunctions, UpperFollowsTheLocaleAndTheOemFlag) {
    // "é" (0xE9 in cp1252) upper-cases to "É" (0xC9). In OEM cp437 "é" is 0x82 and "É" 0x90.
    TxbExpUserLink ansi;
    ansi.TranslateOEM = false;
    auto r = evaluate("UPPER('caf\xE9')", &ansi);
    EXPECT_EQ(r.value.text(), "CAF\xC9");
    TxbExpUserLink oem;
    oem.TranslateOEM = true;
    // The same letter written as its OEM byte upper-cases to the OEM capital only because this
    // link marks texts as OEM. The result is compared byte by byte through text().
    r = evaluate("UPPER('caf\x82')", &oem);
    EXPECT_EQ(r.value.text(), "CAF\x90");
}

}  // namespace
}  // namespace voltari
