// DBF number text: the digits N and F fields store (formatDbfNumber) and read back
// (parseDbfNumber), and numbers as a user types them.
#include "storage/dbf_number.h"
#include "storage/blanks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/locale.h"

namespace voltari {

namespace {

// Exact powers of ten up to 10^27 in the 64-bit mantissa of long double.
constexpr std::array<long double, 28> kPow10 = [] {
    std::array<long double, 28> p{};
    long double v = 1;
    for (auto& x : p) {
        x = v;
        v *= 10;
    }
    return p;
}();

constexpr std::array<std::uint64_t, 10> kPow10Int = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Rounds the decimal digit string `digits` (integer digits `intDigits`, the rest decimals) half
// away from zero so that `decimals` decimals remain, adding a leading digit on carry.
void roundDigits(std::string& digits, std::size_t& intDigits, unsigned decimals) {
    const std::size_t keep = intDigits + decimals;
    if (digits.size() <= keep) {
        digits.append(keep - digits.size(), '0');
        return;
    }
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return;
    std::size_t i = keep;
    while (i > 0) {
        --i;
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return;
        }
    }
    digits.insert(digits.begin(), '1');
    ++intDigits;
}

// The text of the digit path below without printing: when the value scaled by its decimals
// is below 10^12 and not within 10^-4 of a rounding boundary, the printed digits (accurate
// to 10^-17 relative) and the exact value round the same way. An index build formats every
// key, and printing a long double costs a hundred times more.
// Rounding goes through llrint: a cast of a long double to an integer switches the x87
// rounding mode twice, which costs more than all the rest of this path.
bool fastNumberText(long double magnitude, bool negative, unsigned decimals, std::string& text) {
    if (decimals > 9) return false;
    const long double scaled = magnitude * kPow10[decimals];
    if (!(scaled < 1e12L)) return false;
    const long long nearest = std::llrint(scaled);
    const long double fraction = std::fabs(scaled - static_cast<long double>(nearest));
    // Beyond 0.5 only under another rounding mode; near it, the digit path decides.
    if (fraction > 0.5L || 0.5L - fraction <= 1e-4L) return false;
    const auto n = static_cast<std::uint64_t>(nearest);
    const std::uint64_t unit = kPow10Int[decimals];
    char buf[40];
    char* end = buf + sizeof buf;
    char* p = end;
    std::uint64_t fractionDigits = n % unit;
    for (unsigned i = 0; i < decimals; ++i, fractionDigits /= 10)
        *--p = static_cast<char>('0' + fractionDigits % 10);
    if (decimals > 0) *--p = '.';
    std::uint64_t integer = n / unit;
    do {
        *--p = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer > 0);
    if (negative) *--p = '-';
    text.assign(p, end);
    return true;
}

}  // namespace

std::string dbfNumberText(long double value, unsigned width, unsigned decimals) {
    decimals = std::min(decimals, 216u);
    const bool negative = std::signbit(value) && value != 0;
    const long double magnitude = std::fabs(value);
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : negative ? "-Inf" : "Inf";

    std::string text;
    if (fastNumberText(magnitude, negative, decimals, text)) return text;
    if (magnitude < 1e36L) {
        // The value's digits as the platform prints an 80-bit number: 17 decimals below 10,
        // else 18 significant digits. Rounding to the field's decimals works on these digits,
        // so 0.125 with 2 decimals gives 0.13 although its binary value is not exact there.
        char buf[96];
        std::string digits;
        std::size_t intDigits;
        if (magnitude < 10) {
            std::snprintf(buf, sizeof buf, "%.17Lf", magnitude);
            const char* point = std::strchr(buf, '.');
            intDigits = static_cast<std::size_t>(point - buf);
            digits.assign(buf, intDigits);
            digits.append(point + 1);
        } else {
            std::snprintf(buf, sizeof buf, "%.17Le", magnitude);
            // d.ddddddddddddddddde+XX
            const char* e = std::strchr(buf, 'e');
            const int exponent = std::atoi(e + 1);
            digits.assign(1, buf[0]);
            digits.append(buf + 2, static_cast<std::size_t>(e - (buf + 2)));
            intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() < intDigits) digits.append(intDigits - digits.size(), '0');
        }
        roundDigits(digits, intDigits, decimals);
        // Leading zeros beyond a single integer digit go.
        std::size_t lead = 0;
        while (lead + 1 < intDigits && digits[lead] == '0') ++lead;
        text.reserve(digits.size() + 2);
        if (negative) text += '-';
        text.append(digits, lead, intDigits - lead);
        if (decimals > 0) {
            text += '.';
            text.append(digits, intDigits, decimals);
        }
    } else {
        const int k = std::clamp(static_cast<int>(width) - 8, 2, 18);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.*Le", k - 1, magnitude);
        const char* e = std::strchr(buf, 'e');
        const int exponent = std::atoi(e + 1);
        text += negative ? '-' : ' ';
        text.append(buf, static_cast<std::size_t>(e - buf));
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += exp;
    }
    return text;
}

std::optional<std::string> formatDbfNumber(long double value, unsigned width, unsigned decimals) {
    if (!std::isfinite(value)) return std::nullopt;
    std::string text = dbfNumberText(value, width, decimals);
    if (text.size() > width) return std::nullopt;
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::optional<long double> parseDbfNumber(std::string_view text) {
    bool ok = false;
    const long double value = parseDbfNumber(text, ok);
    if (!ok) return std::nullopt;
    return value;
}

long double parseDbfNumber(std::string_view text, bool& ok) {
    {
        // What fields hold: blanks, a sign, at most 18 digits with a point among them, blanks.
        // The same value as the exact path below, in one tight loop.
        const char* p = text.data();
        const char* end = p + text.size();
        // Numbers stand right-aligned: the leading blanks of a word at once.
        if constexpr (std::endian::native == std::endian::little) {
            while (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (const std::uint64_t differ = w ^ 0x2020202020202020ULL) {
                    p += std::countr_zero(differ) / 8;
                    break;
                }
                p += 8;
            }
        }
        while (p < end && *p == ' ') ++p;
        while (end > p && end[-1] == ' ') --end;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        std::uint64_t mantissa = 0;
        const char* point = nullptr;
        const char* q = p;
        for (; q < end; ++q) {
            const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*q)) - '0';
            if (d > 9) {
                if (*q != '.' || point) break;
                point = q;
                continue;
            }
            mantissa = mantissa * 10 + d;
        }
        const std::ptrdiff_t digits = (q - p) - (point ? 1 : 0);
        if (q == end && digits > 0 && digits <= 18) {
            ok = true;
            long double value = static_cast<long double>(mantissa);
            if (point && end - point > 1)
                value /= kPow10[static_cast<std::size_t>(end - point - 1)];
            return negative ? -value : value;
        }
    }
    ok = false;
    text = trimBlanks(text);
    if (text.empty()) return 0;
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Fast exact path: up to 19 significant digits and a power of ten that long double holds
    // exactly, so one multiplication or division rounds once.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;  // decimal exponent applied to the mantissa
    bool anyDigit = false;
    bool exact = true;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') {
        anyDigit = true;
        if (significant < 19) {
            if (mantissa || *q != '0') ++significant;
            mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        } else {
            ++scale;
            exact = false;
        }
        ++q;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9') {
            anyDigit = true;
            if (significant < 19) {
                if (mantissa || *q != '0') ++significant;
                mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
                --scale;
            } else {
                exact = false;
            }
            ++q;
        }
    }
    if (!anyDigit) return 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* x = q + 1;
        bool expNegative = false;
        if (x < end && (*x == '+' || *x == '-')) expNegative = *x++ == '-';
        if (x == end) return 0;
        int exponent = 0;
        while (x < end && *x >= '0' && *x <= '9') {
            if (exponent < 100000) exponent = exponent * 10 + (*x - '0');
            ++x;
        }
        if (x != end) return 0;
        scale += expNegative ? -exponent : exponent;
        q = x;
    }
    if (q != end) return 0;

    long double value;
    if (exact && std::abs(scale) < static_cast<int>(kPow10.size())) {
        value = static_cast<long double>(mantissa);
        value = scale >= 0 ? value * kPow10[scale] : value / kPow10[-scale];
    } else {
        std::string copy(p, end);
        char* stop = nullptr;
        value = std::strtold(copy.c_str(), &stop);
    }
    ok = true;
    return negative ? -value : value;
}

std::optional<long double> parseTypedNumber(std::string_view text) {
    const char sep = engineDecimalSeparator();
    if (sep != '.' && text.find(sep) != std::string_view::npos &&
        text.find('.') == std::string_view::npos) {
        std::string copy(text);
        std::replace(copy.begin(), copy.end(), sep, '.');
        return parseDbfNumber(copy);
    }
    return parseDbfNumber(text);
}

}  // namespace voltari
