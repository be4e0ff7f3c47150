// Storage form of a D field:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     year, ASCII digits
//   4       2     month, ASCII digits 01-12
//   6       2     day, ASCII digits 01-31
//   (the empty date: 8 blanks; "00000000" also reads as empty)
#include "storage/dates.h"
#include "storage/blanks.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>

#include "storage/locale.h"

namespace voltari {
namespace {

// Julian day number of 1 January 1980; with kPlatformDaysOf1980 it gives DayOffset.
constexpr std::int32_t kJulianOf1980 = 2444240;
constexpr std::int32_t kPlatformDaysOf1980 = 29221;   // 1 January 1980 counted from 30 Dec 1899
constexpr std::int32_t kJulianOfUnixEpoch = 2440588;  // 1 January 1970

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Counting the year from March puts the leap day last, so months need no leap test; for
    // 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, again in 400-year eras of 146097 days; the era floors for negative z,
// so days before 1970 work, and z = 0 gives 1970-01-01.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Does not validate; callers check the date first, and 1970-01-01 gives 2440588.
std::int32_t julianOf(int year, int month, int day) {
    return static_cast<std::int32_t>(daysFromCivil(year, month, day) + kJulianOfUnixEpoch);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Assumes every character is a digit; callers check that before calling.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Uses POSIX localtime_r, so the result follows the process time zone.
std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Every parse failure in this file ends here, with the offending text in the message.
[[noreturn]] void notADate(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
}

// The order of the fields in a display format, as letters 'D', 'M', 'Y'.
std::string fieldOrder(std::string_view format) {
    // Keeps the first occurrence of each letter, so "DD.MM.YYYY" gives "DMY".
    std::string order;
    for (char c : format)
        if ((c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos) order += c;
    return order;
}

// The first character that is not a field letter or blank, so "DD.MM.YYYY" gives '.'; '/' when
// there is none.
char separatorOf(std::string_view format) {
    for (char c : format)
        if (c != 'D' && c != 'M' && c != 'Y' && c != ' ') return c;
    return '/';
}

// A display-form text: up to three numbers in the format's field order.
std::int32_t parseDisplayDate(std::string_view text, std::string_view format) {
    const char separator = separatorOf(format);
    // Besides the format's own separator, '/', '.' and '-' are always accepted, so "5-3-2021"
    // parses under a "DD.MM.YYYY" locale.
    auto isSeparator = [&](char c) { return c == separator || c == '/' || c == '.' || c == '-'; };
    std::string_view numbers[3];
    std::size_t count = 0;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        // Rejects a non-digit where a number is due, a number over four digits, and a fourth
        // number.
        if (i == start || i - start > 4 || count == 3) notADate(text);
        numbers[count++] = text.substr(start, i - start);
        skipBlanks();
        // Trailing blanks end the text; any other character after a number must be a separator.
        if (i == text.size()) break;
        if (!isSeparator(text[i])) notADate(text);
        ++i;
        skipBlanks();
    }
    std::string order = fieldOrder(format);
    // A format missing any of the three letters falls back to month-day-year.
    if (order.size() != 3) order = "MDY";
    // A year written first with its century is ISO's order in every locale.
    if (count == 3 && numbers[0].size() >= 3) order = "YMD";
    // Two numbers mean day and month only; the year comes from the clock.
    if (count == 2) {
        order.erase(order.find('Y'), 1);
    } else if (count != 3) {
        notADate(text);
    }
    // The clock is read only for texts that leave the century or the year out.
    auto thisYear = [] { return localNow().tm_year + 1900; };
    int day = 0, month = 0, year = count == 2 ? thisYear() : 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int v = digitsValue(numbers[k]);
        // Day and month allow at most two digits; only the year may have three or four.
        if (order[k] != 'Y' && numbers[k].size() > 2) notADate(text);
        switch (order[k]) {
            case 'D':
                day = v;
                break;
            case 'M':
                month = v;
                break;
            default:
                year = v;
                if (numbers[k].size() <= 2) {
                    // Two-digit years fall in the 100 years starting 50 years ago.
                    const int threshold = thisYear() - 50;
                    year += threshold / 100 * 100;
                    if (year < threshold) year += 100;
                }
        }
    }
    // Catches day 31 in short months, 29 February outside leap years and month or day 0.
    if (!isValidDate(year, month, day)) notADate(text);
    return julianOf(year, month, day);
}

// The display format for the current locale; built once per locale and century setting,
// since DTOC and CTOD need it for every date.
const std::string& cachedDisplayFormat(bool centuryOn) {
    struct Cache {
        std::uint64_t generation = 0;
        bool century = false;
        std::string format;
    };
    // Per thread, so no locking is needed; each thread builds its own copy after a locale change.
    thread_local Cache cache;
    const std::uint64_t generation = engineLocaleGeneration();
    // A never-filled cache has an empty format, so it is rebuilt even when its zero generation
    // happens to match.
    if (cache.generation == generation && cache.century == centuryOn && !cache.format.empty())
        return cache.format;
    std::string format = engineShortDatePattern();
    // Upper-casing lets locale patterns such as "dd.MM.yyyy" match the D, M and Y letters used by
    // fieldOrder and formatDate.
    for (char& c : format)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // With the century on, the first year run is widened in place to four letters ("DD.MM.YY"
    // becomes "DD.MM.YYYY"); a pattern with no year gets "YYYY" in front.
    if (centuryOn) {
        const std::size_t first = format.find('Y');
        if (first == std::string::npos) {
            format.insert(0, "YYYY");
        } else {
            while (format.find("YYYY") == std::string::npos) format.insert(first, 1, 'Y');
        }
    }
    cache = {generation, centuryOn, std::move(format)};
    return cache.format;
}

// Writes `value` as exactly `width` decimal digits.
void putDigits(char* out, int width, int value) {
    // Fills from the right with zero padding, so 7 at width 2 gives "07"; digits beyond the width
    // are dropped, so 12345 at width 4 gives "2345".
    for (int k = width - 1; k >= 0; --k) {
        out[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

// Gregorian leap rule over years 1 to 9999: 1900-02-29 fails, 2000-02-29 passes.
bool isValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap);
}

// No range check: days outside years 1-9999 still give a civil date.
CivilDate civilFromJulian(std::int64_t julianDay) {
    CivilDate c;
    civilFromDays(julianDay - kJulianOfUnixEpoch, c.year, c.month, c.day);
    return c;
}

// Invalid input gives nothing instead of throwing as MDY2Jul does.
std::optional<std::int64_t> julianFromCivil(int year, int month, int day) {
    if (!isValidDate(year, month, day)) return std::nullopt;
    return daysFromCivil(year, month, day) + kJulianOfUnixEpoch;
}

// DayOffset is 2444240 - 29221 = 2415019, the Julian day of 30 December 1899, so julian -
// DayOffset counts days from that day (1 January 1980 gives 29221).
TxbDBFDate::TxbDBFDate() : DayOffset(kJulianOf1980 - kPlatformDaysOf1980) {}

std::int32_t julianOfStoredDigits(const char* eight) {
    std::uint64_t w;
    // memcpy reads the eight bytes without an alignment requirement; the masks test each byte
    // alone, so byte order does not matter.
    std::memcpy(&w, eight, 8);
    // Every byte a digit: high nibble 3, low nibble below 10 (no carry out of a low nibble).
    if ((w & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
        (((w & 0x0F0F0F0F0F0F0F0FULL) + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0)
        return 0;
    auto digit = [eight](int i) { return static_cast<unsigned>(eight[i] - '0'); };
    const unsigned year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const unsigned month = digit(4) * 10 + digit(5);
    const unsigned day = digit(6) * 10 + digit(7);
    // Without branches on the values: a pass meets dates in no order the predictor learns.
    // Days of each month and days before it; month 0 and 13 to 15 have none.
    static constexpr std::uint8_t kDays[16] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static constexpr std::uint16_t kBefore[16] = {0,   0,   31,  59,  90,  120, 151, 181,
                                                  212, 243, 273, 304, 334, 0,   0,   0};
    // Masking keeps the table index within 0-15 whatever the month digits; months 0 and 13-15 get
    // 0 days and fail the check below.
    const unsigned m = month & 15;
    const unsigned leap =
        static_cast<unsigned>((year % 4 == 0) & ((year % 100 != 0) | (year % 400 == 0)));
    const unsigned february = static_cast<unsigned>(m == 2);
    // Unsigned subtraction turns 0 into a huge value, so one comparison tests both bounds: year
    // 1-9999, month 1-12, day from 1 to the month's length.
    const bool valid =
        (year - 1 < 9999) & (month - 1 < 12) & (day - 1 < kDays[m] + (february & leap));
    if (!valid) return 0;
    const unsigned y = year - 1;
    // Days up to this date counted from the day before 1 January of year 1: 1970-01-01 gives y
    // 1969, 718685 + 492 - 19 + 4 = 719162, plus 1, that is 719163, and with 1721425 it is Julian
    // day 2440588.
    const unsigned days = 365 * y + y / 4 - y / 100 + y / 400 + kBefore[m] +
                          (static_cast<unsigned>(m > 2) & leap) + day;
    // Day 1 of year 1 is Julian day 1721426.
    return static_cast<std::int32_t>(days + 1721425);
}

StoredDate parseStoredDate(std::string_view text) {
    text = trimTrailingFill(text);
    StoredDate s;
    // Blank and all-zero texts return the StoredDate untouched, which CTOD handles as its Empty
    // case.
    if (text.empty() || text == "00000000") return s;
    s.state = StoredDate::State::Invalid;
    // Records whether the text had the stored shape, so CTOD can tell a bad stored date from
    // display text.
    s.eightDigits = text.size() == 8 && std::all_of(text.begin(), text.end(), isDigit);
    if (!s.eightDigits) return s;
    const int year = digitsValue(text.substr(0, 4));
    const int month = digitsValue(text.substr(4, 2));
    const int day = digitsValue(text.substr(6, 2));
    if (!isValidDate(year, month, day)) return s;
    s.state = StoredDate::State::Valid;
    s.julian = julianOf(year, month, day);
    s.date = {year, month, day};
    return s;
}

std::int32_t TxbDBFDate::CTOD(std::string_view text) const {
    text = trimTrailingBlanks(text);
    const StoredDate stored = parseStoredDate(text);
    // The stored form is tried first; eight digits that fail validation return DayOffset and are
    // not parsed as display text.
    switch (stored.state) {
        case StoredDate::State::Empty:
            return 0;
        case StoredDate::State::Valid:
            return stored.julian;
        case StoredDate::State::Invalid:
            if (stored.eightDigits) return DayOffset;
            break;
    }
    return parseDisplayDate(text, cachedDisplayFormat(CenturyOn));
}

std::string TxbDBFDate::DTOS(std::int32_t d) const {
    // Non-positive days and years outside 1-9999 store as eight blanks; Julian day 2440588 gives
    // "19700101".
    if (d <= 0) return std::string(8, ' ');
    int month, day, year;
    Jul2MDY(d, month, day, year);
    if (!isValidDate(year, month, day)) return std::string(8, ' ');
    std::string out(8, '0');
    putDigits(&out[0], 4, year);
    putDigits(&out[4], 2, month);
    putDigits(&out[6], 2, day);
    return out;
}

std::string TxbDBFDate::DTOC(std::int32_t d) const {
    const std::string& format = cachedDisplayFormat(CenturyOn);
    int month = 0, day = 0, year = 0;
    if (d >= 1) Jul2MDY(d, month, day, year);
    // The blank result is as wide as day 1, month 1, year 1 in the format, for example 10 for
    // "DD/MM/YYYY".
    if (d < 1 || !isValidDate(year, month, day))
        return std::string(formatDate(format, 1, 1, 1).size(), ' ');
    return formatDate(format, year, month, day);
}

std::string TxbDBFDate::displayFormat() const {
    return cachedDisplayFormat(CenturyOn);
}

std::string TxbDBFDate::formatDate(std::string_view format, int year, int month, int day) {
    std::string out;
    out.reserve(format.size() + 2);
    char digits[4];
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        // Letters are read in runs: a doubled D or M always prints two digits, a single one prints
        // one digit below 10; a run of up to two Ys prints the year modulo 100, a longer run
        // prints four digits; other characters are copied as they are.
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (c == 'D' || c == 'M') {
            const int v = c == 'D' ? day : month;
            const int width = run >= 2 || v >= 10 ? 2 : 1;
            putDigits(digits, width, v);
            out.append(digits, width);
        } else if (c == 'Y') {
            const int width = run <= 2 ? 2 : 4;
            putDigits(digits, width, run <= 2 ? year % 100 : year);
            out.append(digits, width);
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

double TxbDBFDate::DBLoad(std::string_view text) const {
    const StoredDate stored = parseStoredDate(text);
    // Stricter than CTOD: exactly eight valid digits or it throws; the result counts days from 30
    // December 1899.
    if (text.size() != 8 || stored.state != StoredDate::State::Valid) notADate(text);
    return stored.julian - DayOffset;
}

std::int32_t TxbDBFDate::MDY2Jul(int month, int day, int year) const {
    if (!isValidDate(year, month, day)) {
        // The message shows the arguments as month/day/year.
        notADate(std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year));
    }
    return julianOf(year, month, day);
}

void TxbDBFDate::Jul2MDY(std::int32_t d, int& month, int& day, int& year) const {
    // No validation; the caller checks the result when it matters.
    civilFromDays(static_cast<std::int64_t>(d) - kJulianOfUnixEpoch, year, month, day);
}

std::int32_t TxbDBFDate::Date() const {
    const std::tm now = localNow();
    // Today's date in the process's local time zone.
    return julianOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

int TxbDBFDate::DOW(std::int32_t d) const {
    if (d <= 0) return 0;
    // Julian day 0 was a Monday.
    return static_cast<int>((std::int64_t{d} + 1) % 7) + 1;
}

TxbDBFDate& DBFDate() {
    // One shared instance, so CenturyOn and DayOffset set on it apply to the free functions below.
    static TxbDBFDate date;
    return date;
}

std::int32_t CTOD(std::string_view text) {
    const std::int32_t d = DBFDate().CTOD(text);
    // Any result below 1 is reported as 0, the empty date.
    return d < 1 ? 0 : d;
}

std::string DTOC(std::int32_t d) {
    return DBFDate().DTOC(d);
}
std::string DTOS(std::int32_t d) {
    return DBFDate().DTOS(d);
}
std::int32_t CurDate() {
    return DBFDate().Date();
}

}  // namespace voltari
