// The function library. Contents: helpers; numeric functions; text functions; date
// functions; logical and comparison functions; financial functions; variables; registration.
#include "expr/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "expr/expression.h"
#include "expr/function_args.h"
#include "expr/text_ops.h"
#include "storage/codepage.h"
#include "storage/constants.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"

namespace voltari {
namespace {

using namespace function_args;

// Shared by PI(), the PI variable and DTOR/RTOD, so all of them use exactly the same value of pi.
constexpr double kPi = 3.1415926535897932385;
// DESCEND maps day d to this minus d, so that later dates sort first.
constexpr double kDescendDateBase = 5231808;

// --- helpers ------------------------------------------------------------------------------

void trimLeft(std::string& s) {
    // Counts the leading blanks that xbIsBlank accepts, then removes them with one erase instead
    // of one per character; an all-blank text ends up empty.
    std::size_t i = 0;
    while (i < s.size() && xbIsBlank(s[i])) ++i;
    s.erase(0, i);
}

void trimRight(std::string& s) {
    // Walks back from the end over blanks and cuts once with resize; "AB  " becomes "AB", and ""
    // stays "".
    std::size_t n = s.size();
    while (n > 0 && xbIsBlank(s[n - 1])) --n;
    s.resize(n);
}

// Only ASCII a–z change; every other byte, including letters of other code pages, passes through
// unchanged. ATC and SOUNDEX fold with it, so their matching ignores case only for Latin letters.
char upperLatin(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The comparison of BETWEEN, INLIST, MAX and MIN: numbers numerically, texts by their
// character codes (no trimming, no locale), logicals false before true.
int compareValues(const TxbExpValue& a, TxbExpResultType ta, const TxbExpValue& b,
                  TxbExpResultType tb) {
    // Any two types that xbIsNumericType accepts compare as doubles. A NaN is neither below nor
    // above anything, so it compares as 0, equal.
    if (xbIsNumericType(ta) && xbIsNumericType(tb)) {
        const double x = a.asDouble(), y = b.asDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == rtText && tb == rtText) {
        const std::string_view x = a.text(), y = b.text();
        // memcmp orders bytes as unsigned values. When one text is a prefix of the other, the
        // shorter one sorts first: "AB" is below "ABC", and "AB " is above "AB".
        const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        if (c != 0) return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    // false is 0 and true is 1, so the difference is -1, 0 or 1 with false first.
    if (ta == rtBoolean && tb == rtBoolean) return int{a.asBoolean()} - int{b.asBoolean()};
    // Any other pair, such as a number against a text, returns 0 and so reads as equal; INLIST
    // first filters candidates with sameClass.
    return 0;
}

bool sameClass(TxbExpResultType a, TxbExpResultType b) {
    // Numeric types form one class, so an rtFloat candidate can match an rtInteger value in
    // INLIST.
    return a == b || (xbIsNumericType(a) && xbIsNumericType(b));
}

// One-argument numeric functions share their shape.
template <double (*F)(double)>
void unaryMath(TxbExpFunction& caller, TxbExpValue& value, TxbExpResultType& type) {
    // The template binds F at compile time, so each instantiation calls its wrapper directly.
    // Argument 0 is fetched as rtFloat, and the result is typed rtFloat.
    setFloat(value, type, F(fetchNumber(caller, 0)));
}

// These wrappers give each standard function a single double(double) signature, so it can be a
// template argument of unaryMath without choosing among the std overloads.
double absolute(double x) {
    return std::fabs(x);
}
double arcTan(double x) {
    return std::atan(x);
}
double cosine(double x) {
    return std::cos(x);
}
double sine(double x) {
    return std::sin(x);
}
double tangent(double x) {
    return std::tan(x);
}
// DTOR(180) is 180*kPi/180, which is kPi.
double degToRad(double x) {
    return x * kPi / 180;
}
double radToDeg(double x) {
    return x * 180 / kPi;
}
double integerPart(double x) {
    return std::trunc(x);
}

}  // namespace

// --- numeric ------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFAbsolute, "ABS")
XB_FUNCTION(TxbUDFArcCos, "ACOS")
XB_FUNCTION(TxbUDFArcSin, "ASIN")
XB_FUNCTION(TxbUDFArcTan, "ATAN")
XB_FUNCTION(TxbUDFArcTan2, "ATN2")
XB_FUNCTION(TxbUDFCeiling, "CEILING")
XB_FUNCTION(TxbUDFCosine, "COS")
XB_FUNCTION(TxbUDFDegToRad, "DTOR")
XB_FUNCTION(TxbUDFFloor, "FLOOR")
XB_FUNCTION(TxbUDFInt, "INT")
XB_FUNCTION(TxbUDFLog, "LOG")
XB_FUNCTION(TxbUDFLog10, "LOG10")
XB_FUNCTION(TxbUDFMod, "MOD")
XB_FUNCTION(TxbUDFPi, "PI")
XB_FUNCTION(TxbUDFRadToDeg, "RTOD")
XB_FUNCTION(TxbUDFSin, "SIN")
XB_FUNCTION(TxbUDFTan, "TAN")

void TxbUDFAbsolute::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<absolute>(c, v, t);
}
void TxbUDFArcTan::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<arcTan>(c, v, t);
}
void TxbUDFCosine::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<cosine>(c, v, t);
}
void TxbUDFSin::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<sine>(c, v, t);
}
void TxbUDFTan::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<tangent>(c, v, t);
}
void TxbUDFDegToRad::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<degToRad>(c, v, t);
}
void TxbUDFRadToDeg::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<radToDeg>(c, v, t);
}
void TxbUDFInt::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    unaryMath<integerPart>(c, v, t);
}

// ACOS takes one argument, checked to lie in -1..1 before std::acos is called.
void TxbUDFArcCos::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    // The check is written negated so that a NaN also fails it, since every comparison with NaN is
    // false; argRange then raises the range error.
    if (!(std::fabs(x) <= 1)) argRange("ACOS", "-1 to +1");
    setFloat(v, t, std::acos(x));
}

void TxbUDFArcSin::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    if (!(std::fabs(x) <= 1)) argRange("ASIN", "-1 to +1");
    setFloat(v, t, std::asin(x));
}

// The arguments are in y, x order, and atan2 uses both signs to pick the quadrant: ATN2(1,-1) is
// 3π/4, whereas ATAN(-1) is -π/4.
void TxbUDFArcTan2::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double y = fetchNumber(c, 0);
    const double x = fetchNumber(c, 1);
    setFloat(v, t, std::atan2(y, x));
}

void TxbUDFCeiling::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // The value is rounded up first and then made a 32-bit integer by xbTruncInt: CEILING(2.1) is
    // 3 and CEILING(-2.1) is -2. setInteger still reports the type as rtFloat.
    setInteger(v, t, xbTruncInt(std::ceil(fetchNumber(c, 0))));
}

void TxbUDFFloor::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Rounds down: FLOOR(-2.1) is -3 and FLOOR(2.9) is 2.
    setInteger(v, t, xbTruncInt(std::floor(fetchNumber(c, 0))));
}

void TxbUDFLog::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    // Written negated so that 0, negatives and NaN are all rejected before std::log.
    if (!(x > 0)) argRange("LOG", "> 0");
    setFloat(v, t, std::log(x));
}

void TxbUDFLog10::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double x = fetchNumber(c, 0);
    if (!(x > 0)) argRange("LOG10", "> 0");
    setFloat(v, t, std::log10(x));
}

void TxbUDFMod::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Both operands are truncated to integers before the remainder is taken, so MOD(7.9,3) is 7 %
    // 3, which is 1.
    const std::int32_t a = xbTruncInt(fetchNumber(c, 0));
    const std::int32_t b = xbTruncInt(fetchNumber(c, 1));
    // A zero divisor leaves the dividend (as Clipper does) rather than trapping; -1 would
    // overflow for the smallest integer and always leaves no remainder.
    if (b == 0) return setInteger(v, t, a);
    if (b == -1) return setInteger(v, t, 0);
    // The remainder takes the divisor's sign, as other xBase programs' keys and conditions
    // expect («MOD(-7,3)» is 2).
    std::int32_t r = a % b;
    // C++ % truncates toward zero, so the remainder has the dividend's sign; adding b moves it to
    // the divisor's sign. -7 % 3 is -1, the signs differ, and -1+3 gives 2. For MOD(7,-3), 7 % -3
    // is 1, and 1 + -3 gives -2.
    if (r != 0 && (r < 0) != (b < 0)) r += b;
    setInteger(v, t, r);
}

// Takes no arguments; the caller is unnamed because nothing is fetched.
void TxbUDFPi::FunctionResult(TxbExpFunction&, TxbExpValue& v, TxbExpResultType& t) {
    setFloat(v, t, kPi);
}

// --- text ---------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFAllTrim, "ALLTRIM")
XB_FUNCTION(TxbUDFAsc, "ASC")
XB_FUNCTION(TxbUDFAt, "AT")
XB_FUNCTION(TxbUDFAtC, "ATC")
XB_FUNCTION(TxbUDFChr, "CHR")
XB_FUNCTION(TxbUDFDescend, "DESCEND")
XB_FUNCTION(TxbUDFLeft, "LEFT")
XB_FUNCTION(TxbUDFLen, "LEN")
XB_FUNCTION(TxbUDFLower, "LOWER")
XB_FUNCTION(TxbUDFLTrim, "LTRIM")
XB_FUNCTION(TxbUDFProper, "PROPER")
XB_FUNCTION(TxbUDFRight, "RIGHT")
XB_FUNCTION(TxbUDFSoundex, "SOUNDEX")
XB_FUNCTION(TxbUDFSpace, "SPACE")
XB_FUNCTION(TxbUDFStrTran, "STRTRAN")
XB_FUNCTION(TxbUDFSubStr, "SUBSTR")
XB_FUNCTION(TxbUDFTrim, "TRIM")
XB_FUNCTION(TxbUDFUpper, "UPPER")
XB_FUNCTION(TxbUDFVal, "VAL")

class TxbUDFRTrim : public TxbUDFTrim {
  public:
    // Reuses TRIM's FunctionResult and changes only the registered name, so RTRIM and TRIM give
    // the same result.
    std::string FunctionName() const override { return "RTRIM"; }
};

class TxbUDFStr : public TxbUserDefFunction {
  public:
    // STR(number [, width [, decimals]]) formats a number as text; STRZERO derives from it to
    // share the formatting.
    std::string FunctionName() const override { return "STR"; }
    void FunctionResult(TxbExpFunction& caller, TxbExpValue& value,
                        TxbExpResultType& type) override;
};

class TxbUDFStrZero : public TxbUDFStr {
  public:
    // Overrides both the name and the result, and calls TxbUDFStr::FunctionResult explicitly
    // before its own step.
    std::string FunctionName() const override { return "STRZERO"; }
    void FunctionResult(TxbExpFunction& caller, TxbExpValue& value,
                        TxbExpResultType& type) override;
};

// Shared argument handling of PADC, PADL and PADR. The fill character, width and text are
// locals of one call, so a PAD call nested in another keeps its own.
class TxbUDFPadMain : public TxbUserDefFunction {
  public:
    // Implemented once for all three pad functions; the subclasses differ only in padSide.
    void FunctionResult(TxbExpFunction& caller, TxbExpValue& value,
                        TxbExpResultType& type) override;

  protected:
    enum class Side { Left, Centre, Right };
    // Chooses where the fill goes: Right appends, Left prepends, and Centre splits the surplus
    // with the odd character on the right.
    virtual Side padSide() const = 0;
};

class TxbUDFPadC : public TxbUDFPadMain {
  public:
    std::string FunctionName() const override { return "PADC"; }

  protected:
    Side padSide() const override { return Side::Centre; }
};

class TxbUDFPadL : public TxbUDFPadMain {
  public:
    std::string FunctionName() const override { return "PADL"; }

  protected:
    Side padSide() const override { return Side::Left; }
};

class TxbUDFPadR : public TxbUDFPadMain {
  public:
    std::string FunctionName() const override { return "PADR"; }

  protected:
    Side padSide() const override { return Side::Right; }
};

void TxbUDFAllTrim::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Argument 0 is fetched straight into the result value, so both trims work on it in place.
    c.FetchArg(0, v, t, rtText);
    std::string& s = v.textBuffer();
    trimRight(s);
    trimLeft(s);
    // Set after the fetch so that the reported type is rtText whatever FetchArg returned.
    t = rtText;
}

void TxbUDFLTrim::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    trimLeft(v.textBuffer());
    t = rtText;
}

void TxbUDFTrim::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    trimRight(v.textBuffer());
    t = rtText;
}

void TxbUDFAsc::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view s = fetchText(c, 0);
    // An empty text gives 0. The byte is read as unsigned char, so bytes above 127 give 128–255
    // and not negative codes.
    setInteger(v, t, s.empty() ? 0 : static_cast<unsigned char>(s.front()));
}

namespace {

// The position of the n-th occurrence (or of the last one found), occurrences overlapping.
std::int32_t occurrence(std::string_view sought, std::string_view searched, std::int32_t n) {
    // Positions are 1-based and add up because searched loses everything up to one past each
    // match. occurrence("B","ABAB",2): p=1 gives sum 2 and rest "AB"; p=1 gives 4. With "AA" in
    // "AAAA" the matches overlap: 1, then 2. If no match is found the result is 0, and an empty
    // sought or n ≤ 0 also gives 0.
    std::int32_t sum = 0;
    while (n > 0 && !sought.empty()) {
        const std::size_t p = searched.find(sought);
        if (p == std::string_view::npos) break;
        sum += static_cast<std::int32_t>(p) + 1;
        searched.remove_prefix(p + 1);
        --n;
    }
    return sum;
}

std::int32_t occurrenceArg(TxbExpFunction& c) {
    // The third argument counts only when its type is exactly rtFloat; otherwise the first
    // occurrence is sought.
    double n = 0;
    return fetchOptionalNumber(c, 2, n) ? xbTruncInt(n) : 1;
}

}  // namespace

void TxbUDFAt::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // AT(sought, searched [, n]): sought comes first, then the text searched.
    const std::string_view sought = fetchText(c, 0);
    const std::string_view searched = fetchText(c, 1);
    setInteger(v, t, occurrence(sought, searched, occurrenceArg(c)));
}

void TxbUDFAtC::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType type;
    // Both texts go into separate argument buffers because both must stay alive and writable while
    // they are folded; the result value v is written only at the end.
    c.FetchArg(0, c.ArgBuffer(0), type, rtText);
    c.FetchArg(1, c.ArgBuffer(1), type, rtText);
    std::string& sought = c.ArgBuffer(0).textBuffer();
    std::string& searched = c.ArgBuffer(1).textBuffer();
    std::transform(sought.begin(), sought.end(), sought.begin(), upperLatin);
    std::transform(searched.begin(), searched.end(), searched.begin(), upperLatin);
    // occurrenceArg fetches into ArgBuffer(2), so the folded texts in buffers 0 and 1 stay as they
    // are.
    const std::int32_t n = occurrenceArg(c);
    setInteger(v, t, occurrence(c.ArgBuffer(0).text(), c.ArgBuffer(1).text(), n));
}

void TxbUDFChr::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // The code is rounded and not truncated: CHR(65.6) uses 66. Anything outside 0..255 raises
    // _xbErrArgInvalid.
    const std::int32_t code = xbRoundInt(fetchNumber(c, 0));
    if (code < 0 || code > 255) xbExpressionError(_xbErrArgInvalid, {"Byte"});
    std::string& s = v.textBuffer();
    s.assign(1, static_cast<char>(code));
    t = rtText;
}

void TxbUDFDescend::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // The argument's own type is kept as the result type, so DESCEND of a date stays a date, and
    // of a text stays a text of the same length.
    c.FetchArg(0, v, t, rtAny);
    if (t == rtDate || t == rtDateTime) {
        const double d = v.asDouble();
        // A blank date stays blank; any other day is subtracted from kDescendDateBase, so a larger
        // day gives a smaller value.
        v.setFloat(d == kBlankDateValue ? d : kDescendDateBase - d);
    } else if (t == rtFloat || t == rtInteger) {
        const double d = v.asDouble();
        // Zero stays 0 so that the result is never -0.0.
        v.setFloat(d == 0 ? 0 : -d);
    } else if (t == rtText) {
        // Each byte b becomes (256-b) mod 256: 65 becomes 191, 1 becomes 255, and 0 stays 0, so
        // byte order is reversed apart from NUL.
        for (char& ch : v.textBuffer())
            ch = static_cast<char>((256 - static_cast<unsigned char>(ch)) % 256);
    } else if (t == rtBoolean) {
        v.setBoolean(!v.asBoolean());
    } else {
        // Any other type, including an absent argument, yields false while t keeps the fetched
        // type.
        v.setBoolean(false);
    }
}

void TxbUDFLeft::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    const double n = fetchNumber(c, 1);
    // Counts up to 0.01 give the empty text, and larger ones are truncated: LEFT("ABCD",2.9) is
    // "AB". resize pads with blanks when the count is longer than the text, so LEFT("AB",5) is "AB
    // ". boundedCount raises above kMaxFunctionText.
    const std::int32_t count = n <= 0.01 ? 0 : boundedCount(xbTruncInt(n), "LEFT");
    v.textBuffer().resize(static_cast<std::size_t>(count), ' ');
    t = rtText;
}

void TxbUDFRight::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    // Truncates the count: RIGHT("ABCD",2.7) keeps 2.
    const std::int32_t count = xbTruncInt(fetchNumber(c, 1));
    std::string& s = v.textBuffer();
    // A count of 0 or less gives the empty text, as it does for LEFT.
    if (count <= 0) {
        s.clear();
    } else if (static_cast<std::size_t>(count) < s.size()) {
        // Erases the front so that count characters stay: RIGHT("ABCD",2) is "CD". A count at or
        // above the length leaves the text whole, with no padding, unlike LEFT.
        s.erase(0, s.size() - static_cast<std::size_t>(count));
    }
    t = rtText;
}

void TxbUDFLen::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // Counts bytes of the fetched text, trailing blanks included.
    setInteger(v, t, static_cast<std::int32_t>(fetchText(c, 0).size()));
}

void TxbUDFLower::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view s = fetchText(c, 0);
    // Reads the fetched argument and writes the lowered copy into the result buffer, using the
    // code page that xbExpTextPage picks for the call's user link.
    xbExpLower(s, v.textBuffer(), xbExpTextPage(c.FetchUser()));
    t = rtText;
}

void TxbUDFUpper::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    // In the table's own code page: keys of UPPER() indexes must not depend on the locale.
    xbExpUpperInPlace(v.textBuffer(), xbExpTextPage(c.FetchUser()));
    t = rtText;
}

void TxbUDFProper::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view text = fetchText(c, 0);
    // Argument buffers 1 and 2 serve as scratch for the whole-text upper and lower forms; only
    // argument 0 is fetched.
    std::string& upper = c.ArgBuffer(1).textBuffer();
    std::string& lower = c.ArgBuffer(2).textBuffer();
    const CodePage& page = xbExpTextPage(c.FetchUser());
    xbExpUpper(text, upper, page);
    xbExpLower(text, lower, page);
    // Word breaks: NUL, DEL, the space and ASCII punctuation except ' and `.
    auto isBreak = [](unsigned char ch) {
        return ch == 0 || (ch >= 32 && ch <= 38) || (ch >= 40 && ch <= 47) ||
               (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 95) || (ch >= 123 && ch <= 127);
    };
    std::string& out = v.textBuffer();
    out.resize(lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // The decision uses the character already written to out, and isBreak excludes ' (39) and
        // ` (96). So "o'neil" gives "O'neil", and "mary-ann" gives "Mary-Ann" because '-' (45) is
        // a break.
        const bool wordStart = i == 0 || isBreak(static_cast<unsigned char>(out[i - 1]));
        // i < upper.size() protects against an upper form shorter than the lower one; the loop and
        // the output follow the lower form's length.
        out[i] = wordStart && i < upper.size() ? upper[i] : lower[i];
    }
    t = rtText;
}

void TxbUDFSoundex::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view s = fetchText(c, 0);
    std::string& out = v.textBuffer();
    t = rtText;
    // An empty text gives "0000".
    if (s.empty()) {
        out.assign("0000");
        return;
    }
    // The first letter is kept as an upper-case letter rather than coded. Letters that get no
    // digit (vowels, H, W, Y and non-letters) are skipped without resetting the previous code.
    out.assign(1, upperLatin(s.front()));
    if (s.size() > 1) {
        for (std::size_t i = 1; i < s.size(); ++i) {
            char digit = 0;
            switch (upperLatin(s[i])) {
                case 'B':
                case 'F':
                case 'P':
                case 'V':
                    digit = '1';
                    break;
                case 'C':
                case 'G':
                case 'J':
                case 'K':
                case 'Q':
                case 'S':
                case 'X':
                case 'Z':
                    digit = '2';
                    break;
                case 'D':
                case 'T':
                    digit = '3';
                    break;
                case 'L':
                    digit = '4';
                    break;
                case 'M':
                case 'N':
                    digit = '5';
                    break;
                case 'R':
                    digit = '6';
                    break;
                default:
                    break;
            }
            // Equal neighbours collapse; the first letter takes part only as itself, so the
            // digit after an equal-coded first letter stays («PFISTER» gives P123).
            if (digit && out.back() != digit) out += digit;
        }
    }
    // Pads with zeros and cuts to four: «LEE» is "L" + "0000", which becomes "L000".
    out.append("0000");
    out.resize(4);
}

void TxbUDFSpace::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::int32_t n = xbTruncInt(fetchNumber(c, 0));
    // A count of 0 or less gives the empty text; a positive one is capped by boundedCount.
    v.textBuffer().assign(static_cast<std::size_t>(n > 0 ? boundedCount(n, "SPACE") : 0), ' ');
    t = rtText;
}

void TxbUDFStrTran::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType type;
    t = rtText;
    const std::string_view text = fetch(c, 0, type, rtText).text();
    // An empty text returns empty before any other argument is fetched.
    if (text.empty()) return v.setText({});
    const std::string_view sought = fetch(c, 1, type, rtText).text();
    // An empty sought returns the text unchanged; without this check, find("") would match at
    // every position and the loop would not advance.
    if (sought.empty()) return v.setText(text);
    const TxbExpValue& replacementArg = fetch(c, 2, type, rtAny);
    // A replacement of any other type, an absent one included, replaces with nothing, which
    // deletes the matches.
    const std::string_view replacement = type == rtText ? replacementArg.text() : "";
    double number = 0;
    std::int32_t start = fetchOptionalNumber(c, 3, number) ? xbTruncInt(number) : 1;
    std::int32_t count = fetchOptionalNumber(c, 4, number)
                             ? xbTruncInt(number)
                             : std::numeric_limits<std::int32_t>::max();
    std::string& out = v.textBuffer();
    out.clear();
    std::string_view rest = text;
    while (count > 0) {
        const std::size_t p = rest.find(sought);
        if (p == std::string_view::npos) break;
        // start counts down once per match found, so matches are copied unchanged while it is
        // still ≥ 1 after the decrement. STRTRAN("a-b-c","-","+",2,1): the first '-' makes start 1
        // and is copied; the second makes it 0 and is replaced, count drops to 0, and the rest is
        // appended, giving "a-b+c". The guard keeps a start of INT32_MIN from overflowing.
        if (start > std::numeric_limits<std::int32_t>::min()) --start;
        if (start >= 1) {
            out.append(rest.substr(0, p + sought.size()));
        } else {
            out.append(rest.substr(0, p));
            out.append(replacement);
            // Caps the growing output at sixteen times kMaxFunctionText and raises a range error
            // beyond that.
            if (out.size() > static_cast<std::size_t>(kMaxFunctionText) * 16)
                argRange("STRTRAN", "a shorter result");
            --count;
        }
        rest.remove_prefix(p + sought.size());
    }
    // Whatever follows the last match handled, or the whole text if nothing matched, is appended
    // unchanged.
    out.append(rest);
}

void TxbUDFSubStr::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    c.FetchArg(0, v, t, rtText);
    std::string& s = v.textBuffer();
    t = rtText;
    const std::int32_t start = xbTruncInt(fetchNumber(c, 1));
    // 64-bit arithmetic keeps length + 1 - start from overflowing for any 32-bit start.
    const auto length = static_cast<std::int64_t>(s.size());
    // Negative starts give the empty text like 0 does.
    if (start < 1 || start > length) {
        s.clear();
        return;
    }
    double n = 0;
    std::int64_t count = fetchOptionalNumber(c, 2, n) ? xbTruncInt(n) : length;
    // The count is clipped to what remains from start. SUBSTR("HELLO",2,3): the remaining length
    // is 4, so the count stays 3; erase(0,1) leaves "ELLO", and resize gives "ELL". Without a
    // count everything from start is kept.
    count = std::min<std::int64_t>(count, length + 1 - start);
    if (count <= 0) {
        s.clear();
        return;
    }
    s.erase(0, static_cast<std::size_t>(start - 1));
    s.resize(static_cast<std::size_t>(count));
}

namespace {}  // namespace

void TxbUDFVal::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    // The locale's decimal separator ("12,5" under ru_RU) as well as "."; leading blanks are
    // allowed; the number ends where its digits end («VAL("12abc")» is 12, as other programs
    // read it); a text that does not start with one reads as 0.
    TxbExpResultType type;
    TxbExpValue& arg = c.ArgBuffer(0);
    c.FetchArg(0, arg, type, rtText);
    // The conversion edits the argument buffer, not the result value, which is written only by
    // setFloat.
    std::string& text = arg.textBuffer();
    const char sep = engineDecimalSeparator();
    // The locale separator is swapped for '.' only when the text has no '.' already. With ',' as
    // the separator, "12,5" reads as 12.5, while "1.234,5" is left as it is.
    if (sep != '.' && text.find('.') == std::string::npos)
        std::replace(text.begin(), text.end(), sep, '.');
    std::size_t end = 0;
    while (end < text.size() && xbIsBlank(text[end])) ++end;
    // The scan accepts leading blanks, one sign, digits and at most one point, so "  -3.5.1" stops
    // at the second '.' and "  -3.5" is parsed.
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    bool point = false;
    for (; end < text.size(); ++end) {
        if (text[end] == '.' && !point) {
            point = true;
        } else if (text[end] < '0' || text[end] > '9') {
            break;
        }
    }
    const std::optional<long double> number = parseDbfNumber(std::string_view(text).substr(0, end));
    // A prefix that parseDbfNumber rejects, such as one that is empty or only a sign, yields 0.
    setFloat(v, t, number ? static_cast<double>(*number) : 0);
}

namespace {

// Formats `number` for STR into out as numeric fields are written: fixed notation rounded half
// away from zero, from 10^36 scientific, right-aligned in `width`; asterisks when it does not
// fit, empty for a width of 0 or less.
void formatStr(double number, std::int32_t width, std::int32_t decimals, std::string& out) {
    out.clear();
    if (width <= 0) return;
    // Decimals are clamped to 0..60 before the unsigned cast, so a negative count becomes 0.
    decimals = std::clamp(decimals, 0, 60);
    std::optional<std::string> text;
    if (std::isfinite(number))
        text =
            formatDbfNumber(number, static_cast<unsigned>(width), static_cast<unsigned>(decimals));
    if (!text) {
        // Infinities, NaN, and numbers that formatDbfNumber cannot fit (it returns no value)
        // become width asterisks.
        out.assign(static_cast<std::size_t>(width), '*');
        return;
    }
    out.assign(*text);
}

}  // namespace

void TxbUDFStr::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double number = fetchNumber(c, 0);
    double arg = 0;
    std::int32_t width = 0;
    std::int32_t decimals = 0;
    if (fetchOptionalNumber(c, 1, arg)) {
        // An explicit width is rounded. Decimals are read only when a width was given, so STR(x)
        // has 0 decimals.
        width = xbRoundInt(arg);
        if (fetchOptionalNumber(c, 2, arg)) decimals = xbRoundInt(arg);
    } else if (const TxbExpUserLink* link = c.FetchUser()) {
        // Without a width, the link's DefaultStrWidth is used when it is 0 or more, and otherwise
        // FetchArgLen(0). Without a user link the width is 10.
        width = link->DefaultStrWidth >= 0 ? link->DefaultStrWidth : c.FetchArgLen(0);
    } else {
        width = 10;
    }
    // boundedCount raises for a width above kMaxFunctionText before any formatting.
    formatStr(number, boundedCount(width, FunctionName()), decimals, v.textBuffer());
    t = rtText;
}

void TxbUDFStrZero::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbUDFStr::FunctionResult(c, v, t);
    // Leading blanks of STR's right-aligned text become zeros up to the first other character: "
    // 42" becomes "00042".
    for (char& ch : v.textBuffer()) {
        if (ch != ' ') break;
        ch = '0';
    }
}

void TxbUDFPadMain::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType type;
    // The optional fill character is fetched first. If it is absent a blank is used; otherwise it
    // must be a text of exactly one character, or _xbErrArgInvalid is raised.
    const TxbExpValue& fillArg = fetch(c, 2, type, rtAny);
    char fill = ' ';
    if (type != rtEmpty) {
        if (type != rtText || fillArg.text().size() != 1)
            xbExpressionError(_xbErrArgInvalid, {"Char"});
        fill = fillArg.text().front();
    }
    c.FetchArg(0, v, type, rtAny);
    // A missing value raises _xbErrArgValueNeeded instead of padding nothing.
    if (type == rtEmpty) xbExpressionError(_xbErrArgValueNeeded, {"Value", 1, "Pad"});
    if (type != rtText) {
        std::string& scratch = c.ArgBuffer(0).textBuffer();
        scratch.clear();
        // A non-text value is written as text into ArgBuffer(0), which serves as scratch, and then
        // copied into v, so every pad result is text.
        xbExpValueText(v, type, scratch);
        v.setText(scratch);
    }
    const std::int32_t width = xbRoundInt(fetchNumber(c, 1));
    std::string& s = v.textBuffer();
    t = rtText;
    // A width of 0 or less, or one not longer than the text, returns the text unchanged; PAD never
    // cuts.
    if (width <= 0 || static_cast<std::size_t>(width) <= s.size()) return;
    // Called only for its range check; the returned width is not needed.
    boundedCount(width, FunctionName());
    const std::size_t surplus = static_cast<std::size_t>(width) - s.size();
    switch (padSide()) {
        case Side::Right:
            s.append(surplus, fill);
            break;
        case Side::Left:
            s.insert(0, surplus, fill);
            break;
        case Side::Centre:
            s.insert(0, surplus / 2, fill);
            // Centre puts the smaller half on the left: PADC("AB",7) has a surplus of 5, giving 2
            // fills before and 3 after.
            s.append(surplus - surplus / 2, fill);
            break;
    }
}

// Appends to out rather than replacing it, so the caller must clear out first when it wants the
// value alone, as PAD does.
void xbExpValueText(const TxbExpValue& value, TxbExpResultType type, std::string& out) {
    if (type == rtDate || type == rtDateTime) {
        const double d = value.asDouble();
        // A blank date is written as the text xbExpDTOC gives for day 0.
        out += xbExpDTOC(d == kBlankDateValue ? 0 : xbTruncInt(d));
    } else if (type == rtBoolean) {
        // A logical is the first character of LogicalTrue or LogicalFalse.
        out += value.asBoolean() ? LogicalTrue.front() : LogicalFalse.front();
    } else {
        value.appendAsText(out);
    }
}

// --- dates --------------------------------------------------------------------------------

XB_FUNCTION(TxbUDFCTOD, "CTOD")
XB_FUNCTION(TxbUDFDate, "DATE")
XB_FUNCTION(TxbUDFDOW, "DOW")
XB_FUNCTION(TxbUDFDTOC, "DTOC")
XB_FUNCTION(TxbUDFDTOS, "DTOS")

void TxbUDFCTOD::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const std::string_view s = fetchText(c, 0);
    // An empty text gives the blank date value rather than calling xbExpCTOD.
    v.setFloat(s.empty() ? kBlankDateValue : xbExpCTOD(s));
    t = rtDate;
}

void TxbUDFDate::FunctionResult(TxbExpFunction&, TxbExpValue& v, TxbExpResultType& t) {
    // Today's day number, stored as an integer but typed rtDate.
    v.setInteger(xbExpToday());
    t = rtDate;
}

void TxbUDFDOW::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double d = fetchDate(c, 0);
    // A blank date gives 0 instead of calling xbExpDOW.
    setInteger(v, t, d == kBlankDateValue ? 0 : xbExpDOW(xbTruncInt(d)));
}

void TxbUDFDTOC::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double d = fetchDate(c, 0);
    double form = 0;
    // The storage form is chosen only when the second argument is a number that rounds to 1; any
    // other value or type gives xbExpDTOC's form.
    const bool storageForm = fetchOptionalNumber(c, 1, form) && xbRoundInt(form) == 1;
    t = rtText;
    if (d == kBlankDateValue) {
        v.setText(xbExpDTOC(0));
    } else if (storageForm) {
        xbExpDTOS(xbTruncInt(d), v.textBuffer());
    } else {
        v.setText(xbExpDTOC(xbTruncInt(d)));
    }
}

void TxbUDFDTOS::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const double d = fetchDate(c, 0);
    t = rtText;
    if (d == kBlankDateValue) {
        // A blank date gives eight blanks, the width of the storage form.
        v.textBuffer().assign(8, ' ');
    } else {
        xbExpDTOS(xbTruncInt(d), v.textBuffer());
    }
}

// --- logical and comparison ---------------------------------------------------------------

XB_FUNCTION(TxbUDFBetween, "BETWEEN")
XB_FUNCTION(TxbUDFEmpty, "EMPTY")
XB_FUNCTION(TxbUDFIIF, "IIF")
XB_FUNCTION(TxbUDFInlist, "INLIST")
XB_FUNCTION(TxbUDFMax, "MAX")
XB_FUNCTION(TxbUDFMin, "MIN")

void TxbUDFIIF::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType type;
    // Only the chosen branch is fetched, so this call evaluates one of arguments 1 and 2, and the
    // result type is that branch's type.
    const bool condition = fetch(c, 0, type, rtBoolean).asBoolean();
    c.FetchArg(condition ? 1 : 2, v, t, rtAny);
}

void TxbUDFEmpty::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType type;
    c.FetchArg(0, v, type, rtAny);
    bool empty = false;
    if (type == rtDate || type == rtDateTime) {
        const double d = v.asDouble();
        // A date counts as empty when it is blank or day 0.
        empty = d == kBlankDateValue || d == 0;
    } else if (type == rtFloat || type == rtInteger) {
        empty = v.asDouble() == 0;
    } else if (type == rtText) {
        const std::string_view s = v.text();
        // Only the ' ' character counts here; a text of tabs is not empty.
        empty = s.find_first_not_of(' ') == std::string_view::npos;
    } else if (type == rtBoolean) {
        empty = !v.asBoolean();
    }
    // An absent argument, or any other type, yields false.
    v.setBoolean(empty);
    t = rtBoolean;
}

void TxbUDFBetween::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType valueType, lowType, highType;
    const TxbExpValue& value = fetch(c, 0, valueType, rtAny);
    // The bounds are fetched expecting the value's type; the test is inclusive at both ends, so
    // BETWEEN(5,1,5) is true.
    const TxbExpValue& low = fetch(c, 1, lowType, valueType);
    const TxbExpValue& high = fetch(c, 2, highType, valueType);
    v.setBoolean(compareValues(value, valueType, low, lowType) >= 0 &&
                 compareValues(value, valueType, high, highType) <= 0);
    t = rtBoolean;
}

void TxbUDFInlist::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    TxbExpResultType valueType;
    TxbExpValue& value = c.ArgBuffer(0);
    c.FetchArg(0, value, valueType, rtAny);
    bool found = false;
    if (valueType != rtEmpty) {
        // Only the sought value loses trailing blanks, candidates do not: INLIST("AB  ","AB") is
        // true, but INLIST("AB","AB ") is false because "AB" sorts below "AB ".
        if (valueType == rtText) trimRight(value.textBuffer());
        for (int i = 1;; ++i) {
            TxbExpResultType type;
            const TxbExpValue& candidate = fetch(c, i, type, rtAny);
            // The list ends at the first argument that fetches as rtEmpty.
            if (type == rtEmpty) break;
            // Candidates of another class are skipped, since compareValues would report them as
            // equal.
            if (sameClass(type, valueType) &&
                compareValues(value, valueType, candidate, type) == 0) {
                found = true;
                break;
            }
        }
    }
    v.setBoolean(found);
    t = rtBoolean;
}

namespace {

// The first argument becomes the running result in v, and each later one replaces it when
// compareValues(next, v) equals wanted. Ties keep the earlier value: MAX(3,7,5) is 7.
void extreme(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t, int wanted, const char* name) {
    c.FetchArg(0, v, t, rtAny);
    if (t == rtEmpty) xbExpressionError(_xbErrArgEmpty, {name});
    for (int i = 1;; ++i) {
        TxbExpResultType type;
        const TxbExpValue& next = fetch(c, i, type, rtAny);
        if (type == rtEmpty) break;
        // Types must match exactly, so an rtInteger argument among rtFloat ones raises
        // _xbErrArgNotSame.
        if (type != t) xbExpressionError(_xbErrArgNotSame, {name});
        if (compareValues(next, type, v, t) == wanted) v.assign(next);
    }
}

}  // namespace

void TxbUDFMax::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    extreme(c, v, t, 1, "Max()");
}

void TxbUDFMin::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    extreme(c, v, t, -1, "Min()");
}

// --- financial ----------------------------------------------------------------------------

XB_FUNCTION(TxbUDFFutureValue, "FV")
XB_FUNCTION(TxbUDFPresentValue, "PV")

namespace {

// growth is (1+rate)^periods, and factor is the annuity factor, including the due-time adjustment;
// other is the optional fourth argument and stays 0 when absent.
struct Annuity {
    double payment, rate, growth, factor, other;
};

// Shared argument handling of FV and PV: payment, rate, periods [, other value [, time]].
Annuity annuity(TxbExpFunction& c, const char* timeName) {
    Annuity a{};
    a.payment = fetchNumber(c, 0);
    a.rate = fetchNumber(c, 1);
    // Periods are truncated to an integer before the power is taken.
    const std::int32_t periods = xbTruncInt(fetchNumber(c, 2));
    TxbExpResultType type;
    const TxbExpValue& other = fetch(c, 3, type, rtAny);
    std::int32_t time = 0;
    if (type != rtEmpty) {
        a.other = other.asDouble();
        TxbExpResultType timeType;
        const TxbExpValue& timeArg = fetch(c, 4, timeType, rtAny);
        if (timeType != rtEmpty) time = xbTruncInt(timeArg.asDouble());
    }
    // A time of -1 passes the check and is then treated like 0, since only 1 changes the factor.
    if (time > 1 || time < -1) argRange(timeName, "0 or 1");
    a.growth = std::pow(1 + a.rate, periods);
    // At a rate of 0 the annuity factor is its limit, the number of periods.
    a.factor = a.rate == 0 ? periods : (a.growth - 1) / a.rate;
    if (time == 1) a.factor *= 1 + a.rate;
    return a;
}

}  // namespace

void TxbUDFFutureValue::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const Annuity a = annuity(c, "FV PaymentTime");
    // FV(100,0.1,2) is |-(100*2.1 + 0*1.21)|, which is 210.
    setFloat(v, t, std::fabs(-(a.payment * a.factor + a.other * a.growth)));
}

void TxbUDFPresentValue::FunctionResult(TxbExpFunction& c, TxbExpValue& v, TxbExpResultType& t) {
    const Annuity a = annuity(c, "PV PaymentTime");
    // PV(100,0.1,2) is |-(0 + 210)/1.21|, about 173.55; a growth of 0 at rate -1 leaves the
    // division without a finite value.
    setFloat(v, t, std::fabs(-(a.other + a.payment * a.factor) / a.growth));
}

#undef XB_FUNCTION

// --- variables ----------------------------------------------------------------------------

class TxbSDVTrue : public TxbUserDefFieldVar {
  public:
    TxbSDVTrue() : TxbUserDefFieldVar("TRUE") {}
    // TRUE, FALSE and PI are field variables, so a bare name in an expression binds to them
    // through XBVariableRegistry, while PI() with parentheses calls the function.
    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        value.setBoolean(true);
        type = rtBoolean;
    }
};

class TxbSDVFalse : public TxbUserDefFieldVar {
  public:
    TxbSDVFalse() : TxbUserDefFieldVar("FALSE") {}
    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        value.setBoolean(false);
        type = rtBoolean;
    }
};

class TxbSDVPi : public TxbUserDefFieldVar {
  public:
    TxbSDVPi() : TxbUserDefFieldVar("PI") {}
    void FieldVarResult(TxbExpValue& value, TxbExpResultType& type) override {
        value.setFloat(kPi);
        type = rtFloat;
    }
};

// --- registration -------------------------------------------------------------------------

void xbRegisterFunctionLibrary(TxbFieldVarReg& variables, TxbFunctionReg& functions) {
    // Variables are registered before functions; each registry takes ownership of the object
    // passed as unique_ptr.
    variables.RegisterFieldVar(std::make_unique<TxbSDVTrue>());
    variables.RegisterFieldVar(std::make_unique<TxbSDVFalse>());
    variables.RegisterFieldVar(std::make_unique<TxbSDVPi>());

    functions.RegisterFunction(std::make_unique<TxbUDFAbsolute>());
    functions.RegisterFunction(std::make_unique<TxbUDFAllTrim>());
    functions.RegisterFunction(std::make_unique<TxbUDFArcCos>());
    functions.RegisterFunction(std::make_unique<TxbUDFArcSin>());
    functions.RegisterFunction(std::make_unique<TxbUDFArcTan>());
    functions.RegisterFunction(std::make_unique<TxbUDFArcTan2>());
    functions.RegisterFunction(std::make_unique<TxbUDFAsc>());
    functions.RegisterFunction(std::make_unique<TxbUDFAt>());
    functions.RegisterFunction(std::make_unique<TxbUDFAtC>());
    functions.RegisterFunction(std::make_unique<TxbUDFBetween>());
    functions.RegisterFunction(std::make_unique<TxbUDFCeiling>());
    functions.RegisterFunction(std::make_unique<TxbUDFChr>());
    functions.RegisterFunction(std::make_unique<TxbUDFCosine>());
    functions.RegisterFunction(std::make_unique<TxbUDFCTOD>());
    functions.RegisterFunction(std::make_unique<TxbUDFDate>());
    functions.RegisterFunction(std::make_unique<TxbUDFDescend>());
    functions.RegisterFunction(std::make_unique<TxbUDFDOW>());
    functions.RegisterFunction(std::make_unique<TxbUDFDTOC>());
    functions.RegisterFunction(std::make_unique<TxbUDFDegToRad>());
    functions.RegisterFunction(std::make_unique<TxbUDFDTOS>());
    functions.RegisterFunction(std::make_unique<TxbUDFEmpty>());
    functions.RegisterFunction(std::make_unique<TxbUDFFloor>());
    functions.RegisterFunction(std::make_unique<TxbUDFFutureValue>());
    functions.RegisterFunction(std::make_unique<TxbUDFIIF>());
    functions.RegisterFunction(std::make_unique<TxbUDFInlist>());
    functions.RegisterFunction(std::make_unique<TxbUDFInt>());
    functions.RegisterFunction(std::make_unique<TxbUDFLeft>());
    functions.RegisterFunction(std::make_unique<TxbUDFLen>());
    functions.RegisterFunction(std::make_unique<TxbUDFLog>());
    functions.RegisterFunction(std::make_unique<TxbUDFLog10>());
    functions.RegisterFunction(std::make_unique<TxbUDFLower>());
    functions.RegisterFunction(std::make_unique<TxbUDFLTrim>());
    functions.RegisterFunction(std::make_unique<TxbUDFMax>());
    functions.RegisterFunction(std::make_unique<TxbUDFMin>());
    functions.RegisterFunction(std::make_unique<TxbUDFMod>());
    functions.RegisterFunction(std::make_unique<TxbUDFPadC>());
    functions.RegisterFunction(std::make_unique<TxbUDFPadL>());
    functions.RegisterFunction(std::make_unique<TxbUDFPadR>());
    functions.RegisterFunction(std::make_unique<TxbUDFPi>());
    functions.RegisterFunction(std::make_unique<TxbUDFPresentValue>());
    functions.RegisterFunction(std::make_unique<TxbUDFProper>());
    functions.RegisterFunction(std::make_unique<TxbUDFRight>());
    functions.RegisterFunction(std::make_unique<TxbUDFRTrim>());
    functions.RegisterFunction(std::make_unique<TxbUDFRadToDeg>());
    functions.RegisterFunction(std::make_unique<TxbUDFSin>());
    functions.RegisterFunction(std::make_unique<TxbUDFSoundex>());
    functions.RegisterFunction(std::make_unique<TxbUDFSpace>());
    functions.RegisterFunction(std::make_unique<TxbUDFStr>());
    functions.RegisterFunction(std::make_unique<TxbUDFStrTran>());
    functions.RegisterFunction(std::make_unique<TxbUDFStrZero>());
    functions.RegisterFunction(std::make_unique<TxbUDFSubStr>());
    functions.RegisterFunction(std::make_unique<TxbUDFTan>());
    functions.RegisterFunction(std::make_unique<TxbUDFTrim>());
    functions.RegisterFunction(std::make_unique<TxbUDFUpper>());
    functions.RegisterFunction(std::make_unique<TxbUDFVal>());
    // Adds further functions to the same registry after the library's own.
    xbRegisterKeyFunctions(functions);
}

}  // namespace voltari
