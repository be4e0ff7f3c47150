// Functions that index keys and filters written by other xBase programs call beyond the core
// library: numbers (ROUND, SQRT, EXP), dates (YEAR, MONTH, DAY, CMONTH, CDOW, STOD), texts
// (REPLICATE, STUFF, RAT) and character tests (ISALPHA, ISDIGIT, ISUPPER, ISLOWER).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "expr/function_args.h"
#include "expr/functions.h"
#include "expr/text_ops.h"
#include "storage/dates.h"
#include "storage/dbf_number.h"

namespace voltari {
namespace {

using namespace function_args;

// --- numbers ------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFRound, "ROUND")
XB_FUNCTION(TxbUDFSqrt, "SQRT")
XB_FUNCTION(TxbUDFExp, "EXP")

// Half away from zero on the number's 15 significant decimal digits (all a double holds), so
// ROUND(2.675, 2) gives 2.68 although the double lies just below 2.675. Negative places round
// to tens, hundreds and so on.
double roundDecimal(double x, std::int32_t places) {
    // Infinities, NaN and magnitudes of 1e36 or more come back unchanged. The places are then
    // clamped to -36..18, which keeps the power of ten below and the count of decimals passed to
    // formatDbfNumber in range.
    if (!std::isfinite(x) || std::fabs(x) >= 1e36) return x;
    places = std::clamp(places, -36, 18);
    char digits[40];
    // "%.14e" prints one digit before the point and 14 after, 15 significant digits in all. The
    // double just below 2.675 therefore prints as 2.67500000000000e+00, and the rest of the work
    // starts from that text.
    std::snprintf(digits, sizeof digits, "%.14e", x);
    // If the text does not parse, the double itself is used.
    const long double decimal = parseDbfNumber(digits).value_or(x);
    // Negative places round to a power of ten by scaling down first. With places -2 the scale is
    // 100, so 1234 becomes 12.34, is formatted with 0 decimals as 12, and is multiplied back to
    // 1200.
    const long double scale = places < 0 ? std::pow(10.0L, -places) : 1.0L;
    const long double scaled = decimal / scale;
    // formatDbfNumber does the rounding itself, at max(places, 0) decimals within a width of 255.
    const auto text = formatDbfNumber(scaled, 255, static_cast<unsigned>(std::max(places, 0)));
    const auto value = text ? parseDbfNumber(*text) : std::nullopt;
    // A formatting or parsing failure leaves x unrounded.
    return value ? static_cast<double>(*value * scale) : x;
}

// The number is fetched before the places, so a bad first argument is the one reported. The places
// are truncated to an integer.
void TxbUDFRound::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    setFloat(v, t, roundDecimal(x, xbTruncInt(fetchNumber(c, 1))));
}

void TxbUDFSqrt::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    // A negative argument raises the range error, so std::sqrt never sees it and never yields NaN.
    if (x < 0) argRange("SQRT", ">= 0");
    setFloat(v, t, std::sqrt(x));
}

void TxbUDFExp::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    setFloat(v, t, std::exp(fetchNumber(c, 0)));
}

// --- dates --------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFYear, "YEAR")
XB_FUNCTION(TxbUDFMonth, "MONTH")
XB_FUNCTION(TxbUDFDay, "DAY")
XB_FUNCTION(TxbUDFCMonth, "CMONTH")
XB_FUNCTION(TxbUDFCDow, "CDOW")
XB_FUNCTION(TxbUDFStod, "STOD")

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// The date of a date argument; nullopt for the empty date and days outside years 1-9999.
std::optional<CivilDate> dateArgument(TxbExpFunction& c) {
    const double d = fetchDate(c, 0);
    // The test !(d >= 1) also rejects NaN. The upper bound keeps the cast to a day number within
    // 32-bit range.
    if (d == kBlankDateValue || !(d >= 1) || d > 2147483647.0) return std::nullopt;
    const CivilDate date = civilFromJulian(static_cast<std::int64_t>(d));
    // A day number can convert to a calendar date that isValidDate refuses; such a date counts as
    // empty.
    if (!isValidDate(date.year, date.month, date.day)) return std::nullopt;
    return date;
}

void TxbUDFYear::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const auto date = dateArgument(c);
    // The empty or out-of-range date gives 0, as it does for MONTH and DAY.
    setInteger(v, t, date ? date->year : 0);
}

void TxbUDFMonth::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const auto date = dateArgument(c);
    setInteger(v, t, date ? date->month : 0);
}

void TxbUDFDay::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const auto date = dateArgument(c);
    setInteger(v, t, date ? date->day : 0);
}

void TxbUDFCMonth::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const auto date = dateArgument(c);
    // isValidDate has accepted the month, so month - 1 indexes 0..11.
    v.setText(date ? kMonthNames[static_cast<std::size_t>(date->month - 1)] : "");
    t = rtText;
}

void TxbUDFCDow::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Unlike YEAR, CDOW does not use dateArgument. It applies only the blank and numeric-range
    // tests, then passes the truncated day number to xbExpDOW.
    const double d = fetchDate(c, 0);
    const bool blank = d == kBlankDateValue || !(d >= 1) || d > 2147483647.0;
    const int dow = blank ? 0 : xbExpDOW(xbTruncInt(d));
    // A dow of 1 selects kDayNames[0], "Sunday". The blank case, where dow is 0, gives the empty
    // text.
    v.setText(dow >= 1 ? kDayNames[static_cast<std::size_t>(dow - 1)] : "");
    t = rtText;
}

void TxbUDFStod::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Eight digits that name no day give the empty date, never some other day.
    const StoredDate stored = parseStoredDate(fetchText(c, 0));
    // A valid text becomes its day number. Anything else becomes kBlankDateValue, the same value
    // dateArgument treats as the empty date.
    if (stored.state == StoredDate::State::Valid)
        v.setInteger(stored.julian);
    else
        v.setFloat(kBlankDateValue);
    t = rtDate;
}

// --- texts --------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFReplicate, "REPLICATE")
XB_FUNCTION(TxbUDFStuff, "STUFF")
XB_FUNCTION(TxbUDFRat, "RAT")

void TxbUDFReplicate::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view text = fetchText(c, 0);
    const std::int32_t n = xbTruncInt(fetchNumber(c, 1));
    std::string& out = v.textBuffer();
    // The buffer and result type are set before the early return, so a count of zero or less, or
    // an empty text, gives the empty text.
    out.clear();
    t = rtText;
    if (n <= 0 || text.empty()) return;
    // The product is formed in 64 bits, so it cannot overflow. "ab" repeated 600000 times gives
    // 1,200,000, which exceeds kMaxFunctionText (1,048,576) and is reported as too large before
    // anything is allocated.
    const std::int64_t total = std::int64_t{n} * static_cast<std::int64_t>(text.size());
    if (total > kMaxFunctionText) boundedCount(kMaxFunctionText + 1, "REPLICATE");
    // Reserving once means the appends in the loop never reallocate.
    out.reserve(static_cast<std::size_t>(total));
    for (std::int32_t i = 0; i < n; ++i) out.append(text);
}

// STUFF (text, start, count, replacement): count characters from start replaced. A start
// before the text counts as 1, one beyond it appends; a negative count removes nothing.
void TxbUDFStuff::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view text = fetchText(c, 0);
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    // The start is clamped to 1..length+1 and the count to the characters left from start.
    // STUFF("abcdef", 3, 2, "XY") keeps start 3 and count 2 (at most 4), giving "ab" + "XY" + "ef"
    // = "abXYef".
    const std::int64_t start =
        std::clamp<std::int64_t>(xbTruncInt(fetchNumber(c, 1)), 1, length + 1);
    const std::int64_t count =
        std::clamp<std::int64_t>(xbTruncInt(fetchNumber(c, 2)), 0, length + 1 - start);
    const std::string_view replacement = fetchText(c, 3);
    // The result length is checked before the buffer is touched.
    if (length - count + static_cast<std::int64_t>(replacement.size()) > kMaxFunctionText)
        boundedCount(kMaxFunctionText + 1, "STUFF");
    std::string& out = v.textBuffer();
    out.assign(text.substr(0, static_cast<std::size_t>(start - 1)));
    out.append(replacement);
    // The clamps keep start - 1 + count at most length, so this substr stays within the text.
    out.append(text.substr(static_cast<std::size_t>(start - 1 + count)));
    t = rtText;
}

// RAT (sought, searched [, occurrence]): the position of the occurrence-th occurrence counted
// from the right, 0 when there are fewer or the sought text is empty.
void TxbUDFRat::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view sought = fetchText(c, 0);
    const std::string_view searched = fetchText(c, 1);
    double number = 1;
    // A third argument counts only if fetchOptionalNumber accepts it; otherwise the first
    // occurrence from the right is sought. An occurrence of zero or less gives 0.
    std::int32_t n = fetchOptionalNumber(c, 2, number) ? xbTruncInt(number) : 1;
    std::int32_t found = 0;
    if (!sought.empty() && n > 0) {
        std::size_t end = searched.size();
        while (n > 0) {
            // Once the remaining prefix is shorter than the sought text, no further occurrence
            // fits.
            if (end < sought.size()) break;
            const std::size_t p = searched.substr(0, end).rfind(sought);
            if (p == std::string_view::npos) break;
            // Each search is limited to the prefix ending one character before the last match
            // ends. So RAT("aa", "aaaa", 2) finds offset 2, then searches "aaa" and finds offset
            // 1, returning 2.
            if (--n == 0) found = static_cast<std::int32_t>(p) + 1;
            // Occurrences may overlap, as they do for AT.
            end = p + sought.size() - 1;
        }
    }
    setInteger(v, t, found);
}

// --- character tests ----------------------------------------------------------------------

enum class CharTest { Alpha, Upper, Lower };

// The first character of the text, tested in the code page of the expression's texts.
bool testCharacter(TxbExpFunction& c, CharTest test) {
    const std::string_view text = fetchText(c, 0);
    if (text.empty()) return false;
    // The case tables come from the code page linked to the call site's user data.
    const TxbCaseTables& cases = xbExpCaseTables(xbExpTextPage(c.FetchUser()));
    const auto b = static_cast<unsigned char>(text[0]);
    const bool asciiLetter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    // A byte counts as cased when its upper and lower mappings differ. ASCII letters count as
    // alphabetic even when the tables do not case them.
    const bool cased = cases.upper[b] != cases.lower[b];
    switch (test) {
        case CharTest::Alpha:
            return asciiLetter || cased;
        case CharTest::Upper:
            // A byte is upper case when it is cased and maps to itself under upper; lower case is
            // the same test with the lower table.
            return cased && cases.upper[b] == b;
        case CharTest::Lower:
            return cased && cases.lower[b] == b;
    }
    // This is reached only if test holds a value outside the three enumerators.
    return false;
}

// One template serves ISALPHA, ISUPPER and ISLOWER, with the test fixed at compile time and the
// name supplied at registration.
template <CharTest Test>
class TxbUDFCharTest : public TxbUserDefFunction {
  public:
    explicit TxbUDFCharTest(std::string name) : name_(std::move(name)) {}
    std::string FunctionName() const override { return name_; }
    void FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) override {
        v.setBoolean(testCharacter(c, Test));
        t = rtBoolean;
    }

  private:
    std::string name_;
};

// ISDIGIT tests only ASCII '0'..'9' and ignores the code page.
XB_FUNCTION(TxbUDFIsDigit, "ISDIGIT")

void TxbUDFIsDigit::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view text = fetchText(c, 0);
    v.setBoolean(!text.empty() && text[0] >= '0' && text[0] <= '9');
    t = rtBoolean;
}

}  // namespace

// Each call creates new function objects and passes their ownership to the registry. Only here are
// the character-test functions given their names.
void xbRegisterKeyFunctions(TxbFunctionReg& functions) {
    functions.RegisterFunction(std::make_unique<TxbUDFRound>());
    functions.RegisterFunction(std::make_unique<TxbUDFSqrt>());
    functions.RegisterFunction(std::make_unique<TxbUDFExp>());
    functions.RegisterFunction(std::make_unique<TxbUDFYear>());
    functions.RegisterFunction(std::make_unique<TxbUDFMonth>());
    functions.RegisterFunction(std::make_unique<TxbUDFDay>());
    functions.RegisterFunction(std::make_unique<TxbUDFCMonth>());
    functions.RegisterFunction(std::make_unique<TxbUDFCDow>());
    functions.RegisterFunction(std::make_unique<TxbUDFStod>());
    functions.RegisterFunction(std::make_unique<TxbUDFReplicate>());
    functions.RegisterFunction(std::make_unique<TxbUDFStuff>());
    functions.RegisterFunction(std::make_unique<TxbUDFRat>());
    functions.RegisterFunction(std::make_unique<TxbUDFCharTest<CharTest::Alpha>>("ISALPHA"));
    functions.RegisterFunction(std::make_unique<TxbUDFIsDigit>());
    functions.RegisterFunction(std::make_unique<TxbUDFCharTest<CharTest::Upper>>("ISUPPER"));
    functions.RegisterFunction(std::make_unique<TxbUDFCharTest<CharTest::Lower>>("ISLOWER"));
}

}  // namespace voltari
