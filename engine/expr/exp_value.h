// The value that travels through an expression tree while it is evaluated.
//
// A value is a pair: the variant below and a TxbExpResultType that says how the engine treats
// it. The result type, not the variant's own tag, decides which operator rules apply: a date
// is a double with rtDate, a LEN result an integer with rtFloat.
//
// Values are reused: every tree node keeps the buffers it evaluates into, and a text is
// assigned into the std::string it already holds, so once the buffers have grown to the
// widest text seen, evaluating again does not touch the heap.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace voltari {

// Kind of a tree object. An operator that has taken its operands is re-marked etContainer.
enum TxbExpressionType : std::uint8_t {
    etUnknown,
    etAbsorbed,
    etContainer,
    etOperator,
    etFunction,
    etFieldVar,
    etTextLit,
    etNumLit,
    etDateLit,
    etBlnLit,
    etVariable
};

// Type of a value as the engine treats it. rtAny is only ever an expectation. rtFloat to
// rtDateTime form the numeric class: any two of them are compatible.
enum TxbExpResultType : std::uint8_t {
    rtUnknown,
    rtEmpty,
    rtAny,
    rtText,
    rtFloat,
    rtInteger,
    rtDate,
    rtDateTime,
    rtBoolean,
    rtMemo,
    rtPointer
};

inline bool xbIsNumericType(TxbExpResultType t) {
    return t >= rtFloat && t <= rtDateTime;
}

// The name of a result type as the argument messages spell it ("Number" for rtFloat).
std::string_view xbResultTypeName(int type);

// The blank date that CTOD of an empty text gives; the date functions treat it like 0.
inline constexpr double kBlankDateValue = 1e100;

// A number's integer part toward zero as a 32-bit integer; values beyond the range are held
// at its ends and NaN gives 0, so no conversion is ever undefined.
inline std::int32_t xbTruncInt(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}
// The nearest 32-bit integer (halves to even, as the platform's rounding does), held at the
// ends of the range.
inline std::int32_t xbRoundInt(double value) {
    return xbTruncInt(std::nearbyint(value));
}

// A blank, wherever expressions trim, is any character with code 32 or below.
inline bool xbIsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

class TxbExpValue {
  public:
    enum class Kind : std::uint8_t { Unassigned, Text, Float, Integer, Boolean };

    Kind kind() const { return kind_; }
    bool assigned() const { return kind_ != Kind::Unassigned; }

    void clear() { kind_ = Kind::Unassigned; }
    void setText(std::string_view text) {
        text_.assign(text.data(), text.size());
        kind_ = Kind::Text;
    }
    // The text buffer to build a result in place; the value becomes a text.
    std::string& textBuffer() {
        kind_ = Kind::Text;
        return text_;
    }
    void setFloat(double v) {
        number_ = v;
        kind_ = Kind::Float;
    }
    void setInteger(std::int32_t v) {
        integer_ = v;
        kind_ = Kind::Integer;
    }
    void setBoolean(bool v) {
        boolean_ = v;
        kind_ = Kind::Boolean;
    }

    // Reads by the variant's own tag. A text read as a number or logical goes through the
    // same conversions as the platform's variant: unreadable text gives 0 / false.
    std::string_view text() const {
        return kind_ == Kind::Text ? std::string_view(text_) : std::string_view();
    }
    double asDouble() const;
    bool asBoolean() const;
    // The variant's conversion to text: numbers in general format, logicals "True"/"False".
    void appendAsText(std::string& out) const;

    // Copies another value, reusing this one's text buffer.
    void assign(const TxbExpValue& other) {
        kind_ = other.kind_;
        number_ = other.number_;
        integer_ = other.integer_;
        boolean_ = other.boolean_;
        if (kind_ == Kind::Text) text_.assign(other.text_);
    }

  private:
    Kind kind_ = Kind::Unassigned;
    bool boolean_ = false;
    std::int32_t integer_ = 0;
    double number_ = 0;
    std::string text_;
};

}  // namespace voltari
