/*
 * Converts between the binary bytes of Visual FoxPro raw fields and a long double number.
 * rawNumberValue decodes a field. encodeRawNumber checks a value and encodes it into a scratch
 * array before copying it out. rawNumberFromText turns user text, including date-times for T, into
 * the same number. All three use one T scale: milliseconds counted from kDateTimeDayBase.
 */
#include "storage/vfp_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/dbf_number.h"

namespace voltari {

namespace {

// The integer part of `v` when it lies in [lowest, highest]; v is finite.
template <class Int>
std::optional<Int> integerIn(long double v) {
    // The tests are negated so that a NaN, which fails both, also gives nullopt; bounds are
    // compared in long double before casting back.
    const long double t = std::trunc(v);
    if (!(t >= static_cast<long double>(std::numeric_limits<Int>::min())) ||
        !(t <= static_cast<long double>(std::numeric_limits<Int>::max())))
        return std::nullopt;
    return static_cast<Int>(t);
}

// Low 32 bits first, giving the little-endian 8-byte form Y uses.
void putLE64(std::uint8_t* p, std::uint64_t v) {
    putLE32(p, static_cast<std::uint32_t>(v));
    putLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t getLE64(const std::uint8_t* p) {
    return getLE32(p) | (std::uint64_t{getLE32(p + 4)} << 32);
}

std::size_t rawSize(char type) {
    return type == 'B' || type == 'T' || type == 'Y' ? 8 : 4;
}

}  // namespace

bool isRawNumericType(std::uint8_t tableType, char type) {
    if (tableType != 0x30) return false;
    switch (type) {
        case 'B':
        case 'G':
        case 'I':
        case 'M':
        case 'T':
        case 'Y':
            return true;
        default:
            return false;
    }
}

long double rawNumberValue(char type, std::span<const std::uint8_t> bytes) {
    // A field shorter than its type's size reads as 0 instead of reading past the span.
    if (bytes.size() < rawSize(type)) return 0;
    const std::uint8_t* p = bytes.data();
    switch (type) {
        case 'B': {
            double d;
            std::memcpy(&d, p, 8);
            return d;
        }
        case 'G':
        case 'M':
            // A block number of four blanks means no memo and reads as 0.
            if (std::memcmp(p, "    ", 4) == 0) return 0;
            return static_cast<std::int32_t>(getLE32(p));
        case 'I':
            return static_cast<std::int32_t>(getLE32(p));
        case 'T': {
            const std::uint32_t day = getLE32(p), ms = getLE32(p + 4);
            // Eight zero bytes are the empty date-time. Otherwise, with day 2451545 and ms
            // 43200000, the result is (2451545 - 1721425) * 86400000 + 43200000 = 63082411200000.
            if (day == 0 && ms == 0) return 0;
            return static_cast<long double>(
                (static_cast<std::int64_t>(static_cast<std::int32_t>(day)) - kDateTimeDayBase) *
                    kMillisecondsPerDay +
                static_cast<std::int32_t>(ms));
        }
        case 'Y':
            // Read as signed, so 123456 gives 12.3456 and negative amounts keep their sign.
            return static_cast<long double>(static_cast<std::int64_t>(getLE64(p))) / 10000.0L;
        default:
            return 0;
    }
}

bool encodeRawNumber(char type, long double value, std::span<std::uint8_t> bytes) {
    // Each case fills `out` and the copy into `bytes` comes last, so a false return leaves the
    // field untouched.
    if (!std::isfinite(value)) return false;
    std::array<std::uint8_t, 8> out{};
    switch (type) {
        case 'B': {
            const double d = static_cast<double>(value);
            // A finite long double can still overflow a double.
            if (!std::isfinite(d)) return false;
            std::memcpy(out.data(), &d, 8);
            break;
        }
        case 'G':
        case 'I':
        case 'M': {
            const auto n = integerIn<std::int32_t>(value);
            if (!n) return false;
            putLE32(out.data(), static_cast<std::uint32_t>(*n));
            break;
        }
        case 'T':
            // Zero keeps the eight zero bytes of the empty date-time. Otherwise the earlier
            // example reverses: 63082411200000 / 86400000 = 730120 days, giving day 2451545 and
            // 43200000 ms.
            if (value != 0) {
                const auto ms = integerIn<std::int64_t>(value);
                if (!ms) return false;
                const std::int64_t d = *ms / kMillisecondsPerDay;
                const std::int64_t day = d + kDateTimeDayBase;
                if (day < std::numeric_limits<std::int32_t>::min() ||
                    day > std::numeric_limits<std::int32_t>::max())
                    return false;
                putLE32(out.data(), static_cast<std::uint32_t>(day));
                putLE32(out.data() + 4, static_cast<std::uint32_t>(*ms - d * kMillisecondsPerDay));
            }
            break;
        case 'Y': {
            // Halves to even, as the currency type of the platform rounds.
            const auto c = integerIn<std::int64_t>(std::nearbyint(value * 10000.0L));
            if (!c) return false;
            putLE64(out.data(), static_cast<std::uint64_t>(*c));
            break;
        }
        default:
            return false;
    }
    // A field shorter than the type's size gets only the leading bytes.
    std::memcpy(bytes.data(), out.data(), std::min(rawSize(type), bytes.size()));
    return true;
}

std::optional<long double> rawNumberFromText(char type, std::string_view text) {
    text = trimBlanks(text);
    // Blank text is 0 for every type; only T text is tried as a date before the number parse.
    if (text.empty()) return 0.0L;
    if (type != 'T') return parseTypedNumber(text);
    // "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM[:SS[.mmm]]".
    auto num = [&](std::size_t pos, std::size_t len) -> int {
        // Gives -1 for a part that runs past the text or holds a non-digit; the time checks below
        // reject it.
        if (pos + len > text.size()) return -1;
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    // Without 10 characters and '-' at 4 and 7, even T text is read as a plain number.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return parseTypedNumber(text);
    const auto jd = julianFromCivil(num(0, 4), num(5, 2), num(8, 2));
    if (!jd) return std::nullopt;
    std::int64_t ms = 0;
    // The time part must make the text exactly 16, 19 or 23 characters long.
    if (text.size() > 10) {
        if ((text[10] != 'T' && text[10] != ' ') || text.size() < 16 || text[13] != ':')
            return std::nullopt;
        const int h = num(11, 2), mi = num(14, 2);
        int se = 0, mil = 0;
        std::size_t end = 16;
        if (text.size() > 16) {
            if (text[16] != ':') return std::nullopt;
            se = num(17, 2);
            end = 19;
            if (text.size() > 19) {
                if (text[19] != '.' || text.size() != 23) return std::nullopt;
                mil = num(20, 3);
                end = 23;
            }
        }
        if (end != text.size() || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59 ||
            mil < 0)
            return std::nullopt;
        // For "2000-01-01T12:30:15.250", ms = ((12 * 60 + 30) * 60 + 15) * 1000 + 250 = 45015250.
        ms = ((h * 60 + mi) * 60 + se) * 1000LL + mil;
    }
    return static_cast<long double>((*jd - kDateTimeDayBase) * kMillisecondsPerDay + ms);
}

}  // namespace voltari
