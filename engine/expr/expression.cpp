// Tree objects and their evaluation; the handler's non-compiling half.
#include "expr/expression.h"

#include <charconv>
#include <cstdio>

#include "expr/text_ops.h"
#include "storage/codepage.h"
#include "storage/globals.h"
#include "storage/variant.h"

namespace voltari {

// --- values -------------------------------------------------------------------------------

std::string_view xbResultTypeName(int type) {
    // Gives the display name of a result type; FetchArg puts it into its "needed" error. rtFloat
    // shows as "Number", and any value not listed gives "Invalid Value".
    switch (type) {
        case rtUnknown:
            return "Unknown";
        case rtEmpty:
            return "Empty";
        case rtAny:
            return "Any";
        case rtText:
            return "Text";
        case rtFloat:
            return "Number";
        case rtInteger:
            return "Integer";
        case rtDate:
            return "Date";
        case rtDateTime:
            return "DateTime";
        case rtBoolean:
            return "Boolean";
        case rtMemo:
            return "Memo";
        case rtPointer:
            return "Pointer";
        default:
            return "Invalid Value";
    }
}

// Text reads as a number only when, after leading spaces are skipped, every remaining character is
// used by the parse. For example, "  12.5" gives 12.5, but "12.5 " and "abc" give 0. Unassigned
// gives 0.
double TxbExpValue::asDouble() const {
    switch (kind_) {
        case Kind::Float:
            return number_;
        case Kind::Integer:
            return integer_;
        case Kind::Boolean:
            return boolean_ ? 1 : 0;
        case Kind::Text: {
            double v = 0;
            const char* b = text_.data();
            const char* e = b + text_.size();
            while (b < e && *b == ' ') ++b;
            // std::from_chars takes no leading "+", so "+5" reads as 0.
            auto [p, ec] = std::from_chars(b, e, v);
            return ec == std::errc() && p == e ? v : 0;
        }
        case Kind::Unassigned:
            break;
    }
    return 0;
}

// Text is true only for the three exact spellings "True", "true" and "TRUE". ".T." and "T" read as
// false, and so does an unassigned value.
bool TxbExpValue::asBoolean() const {
    switch (kind_) {
        case Kind::Boolean:
            return boolean_;
        case Kind::Float:
            return number_ != 0;
        case Kind::Integer:
            return integer_ != 0;
        case Kind::Text:
            return text_ == "True" || text_ == "true" || text_ == "TRUE";
        case Kind::Unassigned:
            break;
    }
    return false;
}

// Appends to `out` without clearing it. An unassigned value appends nothing.
void TxbExpValue::appendAsText(std::string& out) const {
    switch (kind_) {
        case Kind::Text:
            out += text_;
            break;
        case Kind::Integer:
            out += std::to_string(integer_);
            break;
        case Kind::Float: {
            // General format with up to 15 significant digits, as the platform's variant.
            char buf[32];
            // "%.15G" switches to exponent form for large magnitudes: 0.1 gives "0.1", 1e20 gives
            // "1E+20". The longest such output fits the 32-byte buffer.
            int n = std::snprintf(buf, sizeof buf, "%.15G", number_);
            // A negative snprintf result (encoding failure) appends nothing rather than converting
            // to a huge size.
            out.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
            break;
        }
        case Kind::Boolean:
            out += boolean_ ? "True" : "False";
            break;
        case Kind::Unassigned:
            break;
    }
}

// --- base and group -----------------------------------------------------------------------

std::string TxbExpBaseObject::ExpRebuildExpression() const {
    // Builds the text in order with no spaces: a field A under "+" with literal 1 rebuilds as
    // "A+1". A negation has no left side, so it rebuilds as ".NOT." plus its operand.
    std::string s;
    if (LeftObject) s += LeftObject->ExpRebuildExpression();
    s += ExpObjectContains();
    if (RightObject) s += RightObject->ExpRebuildExpression();
    return s;
}

// Walks the tree in order and adds an entry for every match, so a field used twice appears twice.
std::string TxbExpBaseObject::ExpEnumTypes(int kind) const {
    std::string s;
    if (LeftObject) s += LeftObject->ExpEnumTypes(kind);
    if (ExpObjectType() == kind) s += ExpObjectContains() + ";";
    if (RightObject) s += RightObject->ExpEnumTypes(kind);
    return s;
}

// Leaves `value` untouched; only the type is reported.
void TxbExpBaseObject::ExpParse(TxbExpValue&, TxbExpResultType& type) {
    ExpResult = rtUnknown;
    type = ExpResult;
}

std::string TxbExpContainer::ExpRebuildExpression() const {
    // An empty group rebuilds as "()".
    return "(" + (RightObject ? RightObject->ExpRebuildExpression() : std::string()) + ")";
}

std::string TxbExpContainer::ExpEnumTypes(int kind) const {
    return RightObject ? RightObject->ExpEnumTypes(kind) : std::string();
}

// The group passes its inner tree's type up unchanged. An empty group reports rtEmpty and leaves
// `value` as it was.
void TxbExpContainer::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    if (RightObject) {
        RightObject->ExpParse(value, type);
        ExpResult = type;
    } else {
        ExpResult = rtEmpty;
        type = rtEmpty;
    }
}

// --- operators ----------------------------------------------------------------------------

TxbExpOperator::TxbExpOperator(TxbExpOpCode code, std::uint8_t priority,
                               const TxbExpHandler& handler)
    : TxbExpBaseObject(etOperator),
      OpCode(code),
      Priority(priority),
      Link(handler.UserLink),
      CaseInsensitive(handler.CaseInsensitive),
      PartialCompare(handler.PartialCompare),
      WildMany(handler.WildMany),
      WildOne(handler.WildOne) {}

std::string TxbExpOperator::ExpObjectContains() const {
    switch (OpCode) {
        case opEqual:
            return "=";
        case opNotEqual:
            return "#";
        case opGreater:
            return ">";
        case opLess:
            return "<";
        case opGreaterEqual:
            return ">=";
        case opLessEqual:
            return "<=";
        case opContains:
            return "in string";
        case opExactEqual:
            return "exactly equal";
        case opPlus:
            return "+";
        case opMinus:
            return "-";
        case opMultiply:
            return "*";
        case opDivide:
            return "/";
        case opPower:
            return "^";
        case opNegate:
            // Unary minus shares "-" with subtraction; only the missing left operand tells them
            // apart in rebuilt text.
            return "-";
        case opAnd:
            return ".AND.";
        case opOr:
            return ".OR.";
        case opNot:
            return ".NOT.";
    }
    // A code outside the enum shows as empty text.
    return {};
}

namespace {

bool isComparison(TxbExpOpCode op) {
    // Relies on opEqual..opLessEqual being contiguous codes, so opContains and opExactEqual are
    // not counted here.
    return op >= opEqual && op <= opLessEqual;
}

bool compareResult(TxbExpOpCode op, int c) {
    switch (op) {
        case opEqual:
            return c == 0;
        case opNotEqual:
            return c != 0;
        case opGreater:
            return c > 0;
        case opLess:
            return c < 0;
        case opGreaterEqual:
            return c >= 0;
        case opLessEqual:
            return c <= 0;
        default:
            return false;
    }
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && xbIsBlank(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void invalidValue(const char* what) {
    // Always leaves by exception through xbExpressionError.
    xbExpressionError(_xbErrArgInvalid, {what});
}

// x^n by repeated multiplication, so the result matches the left operand multiplied n-1
// times; very large n goes to pow, which gives the same infinities and zeros without looping
// for billions of steps.
double power(double x, std::int32_t n) {
    // Exponents of 1 or less return x as it is. From 2 to 64 the loop runs: 2^3 goes r=2, 4, 8.
    if (n <= 1) return x;
    if (n > 64) return std::pow(x, n);
    double r = x;
    for (std::int32_t i = 1; i < n; ++i) r *= x;
    return r;
}

}  // namespace

void TxbExpOperator::foldCase(std::string_view& l, std::string_view& r) {
    // The folded texts are kept in members so the returned views stay valid until the next fold on
    // this operator.
    const CodePage& page = xbExpTextPage(Link);
    xbExpUpper(l, FoldedLeft, page);
    xbExpUpper(r, FoldedRight, page);
    l = FoldedLeft;
    r = FoldedRight;
}

// Emptiness is tested before trimming, so "  " against "" gives 1, while "AB  " against "AB" gives
// 0. With PartialCompare, a right side that starts or ends with WildMany is a pattern. A lone
// WildOne does not switch to pattern mode.
int TxbExpOperator::StrWCComp(const TxbExpValue& left, const TxbExpValue& right) {
    std::string_view l = left.text();
    std::string_view r = right.text();
    if (l.empty() && r.empty()) return 0;
    if (l.empty()) return -1;
    if (r.empty()) return 1;
    l = trimRight(l);
    r = trimRight(r);
    if (CaseInsensitive) foldCase(l, r);
    if (PartialCompare && !r.empty() && (r.front() == WildMany || r.back() == WildMany))
        return xbExpPosWild(r, l) != 0 ? 0 : -1;
    // Identical texts compare equal under every collation; the collator is not needed then.
    if (l == r) return 0;
    const int c = xbExpCompare(l, r);
    // Clamps the collator's result to -1, 0 or 1 for compareResult.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The right operand is evaluated first into RightValue, then the left into the caller's `value`.
// The helpers overwrite `value` with the result. The result type starts as the right operand's
// type, and the helpers change it only for logical results and date minus date.
void TxbExpOperator::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    // The two operators with no left operand.
    const bool negation = OpCode == opNot || OpCode == opNegate;
    // A binary operator needs both sides. .NOT. and unary minus need only the right.
    if (!RightObject || (!LeftObject && !negation))
        xbExpressionError(_xbErrMissingSide, {ExpObjectContains()});
    TxbExpResultType rightType = rtUnknown;
    TxbExpResultType leftType = rtUnknown;
    RightObject->ExpParse(RightValue, rightType);
    if (negation) {
        // Negations never evaluate a left side; copying the type makes the conflict check below
        // pass.
        leftType = rightType;
    } else {
        LeftObject->ExpParse(value, leftType);
    }
    ExpResult = rightType;
    // Types must match, except that two numeric-class types may mix.
    if (leftType != rightType && !(xbIsNumericType(leftType) && xbIsNumericType(rightType)))
        xbExpressionError(_xbErrOpConflict);

    if (rightType == rtBoolean) {
        parseBoolean(value, RightValue);
    } else if (xbIsNumericType(rightType)) {
        parseNumeric(value, RightValue, leftType);
    } else if (rightType == rtText) {
        parseText(value, RightValue);
    }
    // Any other type (unknown, empty, memo, pointer): nothing is computed.
    type = ExpResult;
}

// `value` holds the left side here. Logical operands accept only comparisons for equality, AND, OR
// and NOT. Arithmetic raises "number" and every other code raises "assigned".
void TxbExpOperator::parseBoolean(TxbExpValue& value, const TxbExpValue& right) {
    const bool r = right.asBoolean();
    switch (OpCode) {
        case opEqual:
            value.setBoolean(value.asBoolean() == r);
            break;
        case opNotEqual:
            value.setBoolean(value.asBoolean() != r);
            break;
        case opAnd:
            value.setBoolean(value.asBoolean() && r);
            break;
        case opOr:
            value.setBoolean(value.asBoolean() || r);
            break;
        case opNot:
            value.setBoolean(!r);
            break;
        case opExactEqual:
            value.setBoolean(value.asBoolean() == r);
            break;
        case opNegate:
        case opPlus:
        case opMinus:
        case opMultiply:
        case opDivide:
        case opPower:
            invalidValue("number");
        default:
            invalidValue("assigned");
    }
    ExpResult = rtBoolean;
}

// Unary minus uses only the right operand and always yields rtFloat.
void TxbExpOperator::parseNumeric(TxbExpValue& value, const TxbExpValue& right,
                                  TxbExpResultType leftType) {
    if (OpCode == opNegate) {
        value.setFloat(-right.asDouble());
        ExpResult = rtFloat;
        return;
    }
    const double l = value.asDouble();
    const double r = right.asDouble();
    if (isComparison(OpCode) || OpCode == opExactEqual) {
        // Exact, with no tolerance.
        const double d = l - r;
        bool result = false;
        switch (OpCode) {
            case opEqual:
            case opExactEqual:
                result = d == 0;
                break;
            case opNotEqual:
                result = d != 0;
                break;
            case opGreater:
                result = d > 0;
                break;
            case opLess:
                result = d < 0;
                break;
            case opGreaterEqual:
                result = d >= 0;
                break;
            default:
                result = d <= 0;
                break;
        }
        value.setBoolean(result);
        ExpResult = rtBoolean;
        return;
    }
    // Arithmetic always stores a double. The result type stays the right operand's, so opContains
    // on numbers ends in "assigned".
    switch (OpCode) {
        // Division by zero follows IEEE arithmetic (an infinity or NaN), never a trap.
        case opPlus:
            value.setFloat(l + r);
            break;
        case opMinus:
            value.setFloat(l - r);
            // The days between two dates are a number, not a day number.
            if (leftType == rtDate && ExpResult == rtDate) ExpResult = rtFloat;
            break;
        case opMultiply:
            value.setFloat(l * r);
            break;
        case opDivide:
            value.setFloat(l / r);
            break;
        case opPower:
            // The exponent goes through xbTruncInt before power, so only its integer part is used.
            value.setFloat(power(l, xbTruncInt(r)));
            break;
        default:
            invalidValue("assigned");
    }
}

void TxbExpOperator::parseText(TxbExpValue& value, const TxbExpValue& right) {
    // Relational operators go through StrWCComp, so they trim, fold and take patterns as
    // configured.
    if (isComparison(OpCode)) {
        value.setBoolean(compareResult(OpCode, StrWCComp(value, right)));
        ExpResult = rtBoolean;
        return;
    }
    switch (OpCode) {
        case opExactEqual: {
            // Exact: every byte counts, trailing blanks too, and no pattern applies.
            std::string_view l = value.text();
            std::string_view r = right.text();
            // Unlike "=", nothing is trimmed: "AB " exactly equal to "AB" is false, while "AB " =
            // "AB" is true.
            if (CaseInsensitive) foldCase(l, r);
            value.setBoolean(l == r);
            ExpResult = rtBoolean;
            return;
        }
        case opContains: {
            const std::string_view l = value.text();
            const std::string_view r = right.text();
            // Searches the left text inside the right: "B" in "ABC" is true. An empty left is
            // always false.
            value.setBoolean(!l.empty() && r.find(l) != std::string_view::npos);
            ExpResult = rtBoolean;
            return;
        }
        case opPlus: {
            const std::string_view r = right.text();
            std::string& out = value.textBuffer();
            // Concatenates in place into the left value's text. The result type stays rtText.
            out.append(r.data(), r.size());
            return;
        }
        case opMinus: {
            const std::string_view r = right.text();
            std::string& out = value.textBuffer();
            // Moves the left side's trailing blanks to the end. For "AB  " minus "CD", total is 6;
            // trimming gives "AB", appending gives "ABCD", and padding gives "ABCD  ".
            const std::size_t total = out.size() + r.size();
            out.resize(trimRight(out).size());
            out.append(r.data(), r.size());
            out.resize(total, ' ');
            return;
        }
        case opNegate:
            invalidValue("number");
        default:
            invalidValue("assigned");
    }
}

// --- function calls and variables ---------------------------------------------------------

TxbExpFunction::TxbExpFunction(TxbExpHandler& handler, TxbUserDefFunction& function)
    : TxbExpBaseObject(etFunction), Handler(&handler), FunctionObject(&function) {}

std::string TxbExpFunction::ExpRebuildExpression() const {
    // Arguments are joined with "," and no spaces, for example "NAME(A,10)".
    std::string s = FunctionObject->FunctionName() + "(";
    for (std::size_t i = 0; i < ArgList.size(); ++i) {
        if (i) s += ",";
        s += ArgList[i]->ExpRebuildExpression();
    }
    return s + ")";
}

std::string TxbExpFunction::ExpEnumTypes(int kind) const {
    std::string s;
    // Only the arguments are searched. The call itself never matches, because it keeps the base
    // ExpObjectType of -1.
    for (const auto& arg : ArgList) s += arg->ExpEnumTypes(kind);
    return s;
}

void TxbExpFunction::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    // The function body pulls its own arguments through FetchArg. Whatever type it reports becomes
    // this node's result type.
    FunctionObject->FunctionResult(*this, value, type);
    ExpResult = type;
}

void TxbExpFunction::FetchArg(int index, TxbExpValue& value, TxbExpResultType& type,
                              TxbExpResultType expected) {
    if (index >= 0 && index < ArgCount()) {
        ArgList[static_cast<std::size_t>(index)]->ExpParse(value, type);
    } else {
        type = rtEmpty;
    }
    // Any type passes rtAny. A missing argument (rtEmpty) passes only when rtAny is expected or by
    // the numeric-class rule.
    if (expected == rtAny || type == expected) return;
    if (xbIsNumericType(type) && xbIsNumericType(expected)) return;
    // The argument number in the message counts from 1.
    xbExpressionError(_xbErrArgValueNeeded,
                      {xbResultTypeName(expected), index + 1, FunctionObject->FunctionName()});
}

TxbExpValue& TxbExpFunction::ArgBuffer(int index) {
    // A negative index uses buffer 0. ArgBuffer(2) on a call with no buffers creates three of
    // them.
    const auto i = static_cast<std::size_t>(index < 0 ? 0 : index);
    if (ArgBuffers.size() <= i) ArgBuffers.resize(i + 1);
    return ArgBuffers[i];
}

std::int32_t TxbExpFunction::FetchArgLen(int index) const {
    // The default width 10 covers an absent argument. Otherwise it is the width the argument's
    // subtree recorded at compile time.
    if (index < 0 || index >= ArgCount()) return 10;
    return ArgList[static_cast<std::size_t>(index)]->ExpWidth;
}

TxbExpUserLink* TxbExpFunction::FetchUser() const {
    // Handler comes from a reference in the constructor, so it is set. The link it returns may
    // still be null.
    return Handler->UserLink;
}

TxbExpFieldvar::TxbExpFieldvar(TxbExpHandler& handler, TxbUserDefFieldVar& variable)
    : TxbExpBaseObject(etFieldVar), Handler(&handler), FieldVarObject(&variable) {
    // The width is taken once, at construction.
    ExpWidth = variable.Width;
}

void TxbExpFieldvar::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    FieldVarObject->FieldVarResult(value, type);
    ExpResult = type;
}

// --- literals -----------------------------------------------------------------------------

TxbExpTextLit::TxbExpTextLit(std::string_view text) : TxbExpBaseObject(etTextLit), TextValue(text) {
    // Literal types are fixed when built. The width is the byte length of the text without quotes.
    ExpResult = rtText;
    ExpWidth = static_cast<std::int32_t>(TextValue.size());
}

void TxbExpTextLit::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    value.setText(TextValue);
    type = ExpResult = rtText;
}

// The width counts the whole source, sign included. The decimals count the digits after the first
// dot. "-12.50" gives width 6, 2 decimals and the value -12.5.
TxbExpNumLit::TxbExpNumLit(std::string_view source) : TxbExpBaseObject(etNumLit) {
    ExpResult = rtFloat;
    ExpWidth = static_cast<std::int32_t>(source.size());
    const std::size_t dot = source.find('.');
    if (dot != std::string_view::npos)
        ExpDecimals = static_cast<std::int32_t>(source.size() - dot - 1);
    // from_chars takes no "+" sign; a text that is not a whole number reads as 0.
    std::string_view digits = source;
    // At most one "+" is stripped, so "++1" reads as 0.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!digits.empty() && digits.front() != '+') {
        double v = 0;
        // Fixed format stops at an exponent, so "1e5" does not consume everything and the value
        // stays 0.
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v,
                                       std::chars_format::fixed);
        if (ec == std::errc() && p == digits.data() + digits.size()) NumValue = v;
    }
}

std::string TxbExpNumLit::ExpObjectContains() const {
    char buf[400];
    // Shows the value with the literal's own decimals, capped at 30: "-12.50" shows as "-12.50"
    // and "1." as "1". The 400-byte buffer holds even the largest double in "%f" form.
    const int decimals = ExpDecimals > 30 ? 30 : ExpDecimals;
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, NumValue);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, n) : "0";
}

void TxbExpNumLit::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    value.setFloat(NumValue);
    type = ExpResult = rtFloat;
}

TxbExpDateLit::TxbExpDateLit(double day) : TxbExpBaseObject(etDateLit), DateValue(day) {
    ExpResult = rtDate;
}

std::string TxbExpDateLit::ExpObjectContains() const {
    // Rebuilt in braces from the day number through xbExpDTOC.
    return "{" + xbExpDTOC(xbTruncInt(DateValue)) + "}";
}

void TxbExpDateLit::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    // A date travels as its day number in a float value, marked rtDate.
    value.setFloat(DateValue);
    type = ExpResult = rtDate;
}

TxbExpBlnLit::TxbExpBlnLit(bool value) : TxbExpBaseObject(etBlnLit), BoolValue(value) {
    ExpResult = rtBoolean;
}

void TxbExpBlnLit::ExpParse(TxbExpValue& value, TxbExpResultType& type) {
    value.setBoolean(BoolValue);
    type = ExpResult = rtBoolean;
}

// --- handler ------------------------------------------------------------------------------

TxbExpHandler::TxbExpHandler(TxbExpUserLink* link, std::string_view expression, bool sqlWildcards)
    : UserLink(link), WildMany(sqlWildcards ? '%' : '*'), WildOne(sqlWildcards ? '_' : '?') {
    SetExpression(expression);
}

TxbExpHandler::~TxbExpHandler() = default;

void TxbExpHandler::SetExpression(std::string_view expression) {
    // The old tree is dropped before compiling, and RootObject is assigned only when compileText
    // returns. A throwing compile therefore leaves no tree. Empty text also leaves none.
    RootObject.reset();
    OperandCount = 0;
    resultType_ = rtUnknown;
    nesting_ = 0;
    if (!expression.empty()) RootObject = compileText(expression, 1);
}

std::string TxbExpHandler::GetExpression() const {
    return RootObject ? RootObject->ExpRebuildExpression() : std::string();
}

void TxbExpHandler::ExpressionResult(TxbExpValue& value) {
    if (!RootObject) {
        resultType_ = rtUnknown;
        return;
    }
    // The type lands in resultType_, which ResultType() reports until the next evaluation.
    RootObject->ExpParse(value, resultType_);
}

void TxbExpHandler::ExpressionAsVariant(TxbVariant& target) {
    if (!RootObject) {
        target.PutString({});
        resultType_ = rtUnknown;
        return;
    }
    // Evaluates into the member scratch_, reused between calls.
    RootObject->ExpParse(scratch_, resultType_);
    // For an unassigned value, resultType_ keeps the evaluated type even though nothing is
    // written.
    if (!scratch_.assigned()) return;
    switch (resultType_) {
        case rtText:
            target.PutString(scratch_.text());
            break;
        case rtFloat:
        case rtDateTime:
            target.PutFloat(scratch_.asDouble());
            break;
        case rtDate: {
            const double day = scratch_.asDouble();
            // The blank-date value kBlankDateValue maps to day 0, the empty date.
            target.PutDate(day == kBlankDateValue ? 0 : xbTruncInt(day));
            break;
        }
        case rtBoolean:
            target.PutBoolean(scratch_.asBoolean());
            break;
        default:
            resultType_ = rtUnknown;
            break;
    }
}

std::string TxbExpHandler::EnumerateType(int kind) const {
    // Nothing is listed when there is no tree.
    return RootObject ? RootObject->ExpEnumTypes(kind) : std::string();
}

}  // namespace voltari
