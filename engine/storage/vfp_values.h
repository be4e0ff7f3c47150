// Visual FoxPro raw values: version 0x30 tables store six field types as little-endian binary
// numbers instead of text.
//
//   TYPE  SIZE  NUMBER VALUE
//   B      8    IEEE double
//   I      4    signed 32-bit integer
//   G, M   4    signed 32-bit memo block number; four blanks read as 0
//   T      8    Julian day d (4 bytes), then milliseconds since midnight m (4 bytes);
//               value = (d - 1721425) * 86400000 + m; eight zero bytes read as 0
//   Y      8    signed 64-bit c; value = c / 10000
//
// A field shorter than its type's size reads as 0; a write fills only the bytes it has.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace voltari {

// Offset between Julian day numbers and the day count stored in T fields' millisecond values.
inline constexpr std::int64_t kDateTimeDayBase = 1721425;
inline constexpr std::int64_t kMillisecondsPerDay = 86400000;

// True for B, G, I, M, T, Y in version 0x30 tables.
bool isRawNumericType(std::uint8_t tableType, char type);
// The number value of a raw field's bytes (table above).
long double rawNumberValue(char type, std::span<const std::uint8_t> bytes);
// Stores `value` into the field's bytes: B as a double, I, G, M truncated to 32 bits, T as day
// and milliseconds, Y rounded half to even at four decimals. False, writing nothing, for a
// value the type cannot hold (beyond its integer range, or not finite) and for a type that is
// not raw: a value is never stored changed into another.
bool encodeRawNumber(char type, long double value, std::span<std::uint8_t> bytes);
// The value a user's text means for a raw field: a number, or for T also "YYYY-MM-DD" with an
// optional "T" or blank and "HH:MM[:SS[.mmm]]". Blank text is 0; nullopt when it means none.
std::optional<long double> rawNumberFromText(char type, std::string_view text);

}  // namespace voltari
