/*
 * Checks the date conversions: Julian day numbers to and from civil dates, eight-digit storage
 * text through CTOD and DTOS, locale-shaped display text through DTOC and CTOD, weekdays and the
 * current day. Most checks go through the object DBFDate() returns, while two tests build their
 * own TxbDBFDate so they can turn CenturyOn off without touching it. ScopedLocale switches the
 * engine locale for one test and puts the previous name back when it leaves scope. parseStoredDate
 * and julianOfStoredDigits are held to one validity rule over every eight-digit text.
 */
#include "storage/dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "storage/locale.h"

namespace voltari {
namespace {

// Puts a locale (and optionally a user's short date pattern) in place for one test.
class ScopedLocale {
  public:
    // Reads the current locale name before switching, so the destructor has something to restore;
    // an empty pattern means no user short date pattern.
    explicit ScopedLocale(std::string_view name, std::string_view pattern = {})
        : previous_(engineLocaleName()) {
        setEngineLocale(name, pattern);
    }
    // Restores only the saved name, with no pattern; it runs whenever the scope ends, including
    // after an ASSERT returns early.
    ~ScopedLocale() { setEngineLocale(previous_); }

  private:
    std::string previous_;
};

// One row of kKnownDays: a civil date with its Julian day number and its weekday.
struct KnownDay {
    int year, month, day;
    std::int32_t julian;
    int dow;  // 1 Sunday .. 7 Saturday
};

// Julian day numbers from astronomical tables.
const KnownDay kKnownDays[] = {
    {1980, 1, 1, 2444240, 3}, {2002, 4, 30, 2452395, 3},  {1899, 12, 30, 2415019, 7},
    {2000, 1, 1, 2451545, 7}, {1970, 1, 1, 2440588, 5},   {2000, 2, 29, 2451604, 3},
    {1900, 3, 1, 2415080, 5}, {1582, 10, 15, 2299161, 6}, {2024, 12, 31, 2460676, 3},
    {1, 1, 1, 1721426, 2},    {9999, 12, 31, 5373484, 6},
};

// Each known day is checked both ways through MDY2Jul and Jul2MDY, then through DOW, the storage
// digits in both directions and DBLoad.
TEST(Dates, DayNumbersOfKnownDates) {
    const TxbDBFDate& date = DBFDate();
    for (const auto& k : kKnownDays) {
        SCOPED_TRACE(std::to_string(k.year) + "-" + std::to_string(k.month) + "-" +
                     std::to_string(k.day));
        EXPECT_EQ(date.MDY2Jul(k.month, k.day, k.year), k.julian);
        int m = 0, d = 0, y = 0;
        date.Jul2MDY(k.julian, m, d, y);
        EXPECT_EQ(y, k.year);
        EXPECT_EQ(m, k.month);
        EXPECT_EQ(d, k.day);
        EXPECT_EQ(date.DOW(k.julian), k.dow);
        // Eight digits plus the terminator; %04d pads small years, so year 1 is written
        // "00010101".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%04d%02d%02d", k.year, k.month, k.day);
        EXPECT_EQ(CTOD(digits), k.julian);
        EXPECT_EQ(DTOS(k.julian), digits);
        // DBLoad counts from Julian day 2415019, 30 December 1899 in the table, so 1 January 1980
        // loads as 2444240 - 2415019 = 29221.
        EXPECT_DOUBLE_EQ(date.DBLoad(digits), k.julian - 2415019.0);
    }
}

TEST(Dates, DayOffsetIsTheJulianDayOfThePlatformDayZero) {
    EXPECT_EQ(DBFDate().DayOffset, 2415019);
    EXPECT_TRUE(DBFDate().CenturyOn);
}

// CTOD gives 0 for blank, empty and all-zero text and trims trailing blanks; eight digits that
// name no day give 2415019 instead of an error. DTOS writes eight blanks and DOW returns 0 for day
// numbers of 0 or below.
TEST(Dates, EmptyAndInvalidStorageTexts) {
    struct Row {
        const char* text;
        std::int32_t expected;
    };
    const Row rows[] = {
        {"        ", 0},       {"", 0},
        {"00000000", 0},       {"20020430  ", 2452395},  // trailing blanks go
        {"20021301", 2415019},                           // month 13: eight digits that form no date
        {"20020132", 2415019},                           // day 32
        {"20010229", 2415019},                           // not a leap year
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(CTOD(r.text), r.expected);
    }
    EXPECT_EQ(DTOS(0), "        ");
    EXPECT_EQ(DTOS(-5), "        ");
    EXPECT_EQ(DBFDate().DOW(0), 0);
    EXPECT_EQ(DBFDate().DOW(-1), 0);
}

// The calendar runs from 1 January of year 1 (1721426) to 31 December 9999 (5373484), and one day
// past either end stores as blanks. MDY2Jul and DBLoad raise EConvertError on input that CTOD
// would quietly turn into 0 or 2415019.
TEST(Dates, DaysOutsideTheCalendarAreNotStored) {
    EXPECT_EQ(DTOS(1721425), "        ");  // 31 December of year 0
    EXPECT_EQ(DTOS(5373485), "        ");  // 1 January 10000
    EXPECT_THROW(DBFDate().MDY2Jul(2, 30, 2000), EConvertError);
    EXPECT_THROW(DBFDate().MDY2Jul(1, 1, 0), EConvertError);
    EXPECT_THROW(DBFDate().DBLoad("2002043x"), EConvertError);
    EXPECT_THROW(DBFDate().DBLoad("20021301"), EConvertError);
}

// A two-digit-year pattern widens to YYYY, a pattern with a weekday falls back to MM/DD/YYYY, and
// "dd/MM", which has no year, yields "YYYYDD/MM", whose text CTOD cannot read back.
TEST(Dates, DisplayFormatFollowsTheLocale) {
    struct Row {
        const char* locale;
        const char* pattern;  // a user's own short date pattern, or none
        const char* format;
        std::int32_t day;
        const char* shown;
        bool readsBack;
    };
    const Row rows[] = {
        {"en_US", "", "MM/DD/YYYY", 2452395, "04/30/2002", true},
        {"en_US.UTF-8", "", "MM/DD/YYYY", 2444240, "01/01/1980", true},
        {"C", "", "MM/DD/YYYY", 2452395, "04/30/2002", true},
        {"ru_RU", "", "DD.MM.YYYY", 2452395, "30.04.2002", true},
        {"ru_RU.UTF-8", "", "DD.MM.YYYY", 2460676, "31.12.2024", true},
        {"de_DE", "", "DD.MM.YYYY", 2452395, "30.04.2002", true},
        {"ru_RU", "dd.MM.yy", "DD.MM.YYYY", 2452395, "30.04.2002", true},
        {"en_US", "yyyy-MM-dd", "YYYY-MM-DD", 2452395, "2002-04-30", true},
        {"en_US", "EEE, M/d/yy", "MM/DD/YYYY", 2452395, "04/30/2002", true},
        {"en_US", "dd/MM", "YYYYDD/MM", 2452395, "200230/04", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.pattern);
        ScopedLocale locale(r.locale, r.pattern);
        EXPECT_EQ(DBFDate().displayFormat(), r.format);
        EXPECT_EQ(DTOC(r.day), r.shown);
        EXPECT_EQ(DTOC(0), std::string(std::string(r.shown).size(), ' '));
        if (r.readsBack) {
            EXPECT_EQ(CTOD(r.shown), r.day);
        }
    }
}

// The widened format shows the empty date as ten blanks, the width of "30.04.2002", not eight.
TEST(Dates, WidenedShortFormatGivesTenBlanksForTheEmptyDate) {
    ScopedLocale locale("ru_RU", "dd.MM.yy");
    EXPECT_EQ(DBFDate().displayFormat(), "DD.MM.YYYY");
    EXPECT_EQ(DTOC(0), std::string(10, ' '));
}

// CenturyOn off on a separate object keeps the pattern's two-digit year, while DBFDate() still
// shows four digits.
TEST(Dates, WithoutCenturyTheShortFormatIsKept) {
    ScopedLocale locale("en_US", "M/d/yy");
    TxbDBFDate date;
    date.CenturyOn = false;
    EXPECT_EQ(date.displayFormat(), "MM/DD/YY");
    EXPECT_EQ(date.DTOC(2452395), "04/30/02");
    EXPECT_EQ(DBFDate().DTOC(2452395), "04/30/2002");
}

// Reading accepts one-digit fields, surrounding blanks and a separator other than the locale's
// own, such as '-' in en_US or '/' in ru_RU.
TEST(Dates, DisplayTextsReadBack) {
    struct Row {
        const char* locale;
        const char* text;
        std::int32_t expected;
    };
    const Row rows[] = {
        {"en_US", "04/30/2002", 2452395},  {"en_US", "4/30/2002", 2452395},
        {"en_US", " 4/30/2002 ", 2452395}, {"en_US", "4-30-2002", 2452395},
        {"en_US", "4/30/02", 2452395},  // two-digit years near today
        {"en_US", "12/31/2024", 2460676},  {"ru_RU", "30.04.2002", 2452395},
        {"ru_RU", "30.4.2002", 2452395},   {"ru_RU", "30/04/2002", 2452395},
        {"ru_RU", "01.01.1980", 2444240},  {"ru_RU", "30.04.02", 2452395},
        {"ru_RU", "29.02.2000", 2451604},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.text);
        ScopedLocale locale(r.locale);
        EXPECT_EQ(CTOD(r.text), r.expected);
    }
}

// The rows fail for swapped day and month, a surplus or empty part, 29 February of a common year,
// 31 April, a five-digit year, a lone number and seven digits with no separators.
TEST(Dates, TextsThatAreNoDatesRaiseTheConversionError) {
    struct Row {
        const char* locale;
        const char* text;
    };
    const Row rows[] = {
        {"en_US", "30/04/2002"},  // day and month swapped for this locale
        {"en_US", "hello"},       {"en_US", "4/30/2002/1"}, {"en_US", "4//2002"},
        {"en_US", "2/29/2001"},   {"ru_RU", "04.30.2002"},  {"ru_RU", "31.04.2002"},
        {"ru_RU", "30.04.20021"}, {"ru_RU", "30"},          {"ru_RU", "2002043"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.text);
        ScopedLocale locale(r.locale);
        EXPECT_THROW(CTOD(r.text), EConvertError);
    }
    ScopedLocale locale("en_US");
    try {
        CTOD("13/01/2002");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'13/01/2002' is not a valid date");
    }
}

// Text of the form yyyy-mm-dd reads year first in any locale, and a year such as 0005 stays year 5
// rather than going through the two-digit year rule.
TEST(Dates, IsoTextsReadYearFirstInEveryLocaleAndNeverAsAnotherDate) {
    struct Row {
        const char* locale;
        const char* text;
        int year, month, day;
    };
    const Row rows[] = {
        {"en_US", "2024-12-31", 2024, 12, 31}, {"ru_RU", "2024-12-31", 2024, 12, 31},
        {"de_DE", "2002-04-30", 2002, 4, 30},  {"en_US", "0001-01-01", 1, 1, 1},
        {"en_US", "0005-06-07", 5, 6, 7},      {"ru_RU", "0005-06-07", 5, 6, 7},
        {"en_US", "9999-12-31", 9999, 12, 31},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.text);
        ScopedLocale locale(r.locale);
        const std::int32_t d = CTOD(r.text);
        int m = 0, dd = 0, y = 0;
        DBFDate().Jul2MDY(d, m, dd, y);
        EXPECT_EQ(y, r.year);
        EXPECT_EQ(m, r.month);
        EXPECT_EQ(dd, r.day);
    }
    // A day or month of three or more digits is no date, not a number read in another slot.
    ScopedLocale locale("en_US");
    for (const char* text : {"004/30/2002", "4/030/2002", "2024-13-01", "2023-02-29"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(CTOD(text), EConvertError);
    }
}

// Empty covers blanks and all zeros; the rows test the leap rule (2024 and 2000 leap, 1900 and
// 2023 not), year 0000, months 0 and 13, day 0, 31 April, separators among the digits and short
// text.
TEST(Dates, StoredDatesAndTheCalendarFollowOneRule) {
    using State = StoredDate::State;
    struct Row {
        const char* text;
        State state;
        std::int32_t julian;
    };
    const Row rows[] = {
        {"20020430", State::Valid, 2452395}, {"        ", State::Empty, 0},
        {"00000000", State::Empty, 0},       {"20240229", State::Valid, 2460370},
        {"20230229", State::Invalid, 0},     {"19000229", State::Invalid, 0},
        {"20000229", State::Valid, 2451604}, {"2002043x", State::Invalid, 0},
        {"00010101", State::Valid, 1721426}, {"abc", State::Invalid, 0},
        {"99991231", State::Valid, 5373484}, {"2002:430", State::Invalid, 0},
        {"2002/430", State::Invalid, 0},     {"20021301", State::Invalid, 0},
        {"20020400", State::Invalid, 0},     {"20020431", State::Invalid, 0},
        {"00000101", State::Invalid, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const StoredDate s = parseStoredDate(r.text);
        EXPECT_EQ(s.state, r.state);
        // The shortcut of record passes gives the day of valid dates and 0 for the rest.
        if (std::strlen(r.text) == 8) {
            EXPECT_EQ(julianOfStoredDigits(r.text), r.state == State::Valid ? r.julian : 0);
        }
        if (r.state == State::Valid) {
            EXPECT_EQ(s.julian, r.julian);
            // A valid day must come back unchanged through civilFromJulian and julianFromCivil,
            // and DTOS must give back the original digits.
            const CivilDate c = civilFromJulian(r.julian);
            EXPECT_EQ(julianFromCivil(c.year, c.month, c.day), r.julian);
            EXPECT_EQ(DTOS(r.julian), r.text);
        }
    }
    EXPECT_FALSE(julianFromCivil(2023, 2, 29));
    EXPECT_FALSE(julianFromCivil(0, 12, 31));
}

// The record passes' shortcut and the shared rule agree on every year, every month number
// from 0 to 13 and every day number from 0 to 32.
TEST(Dates, TheStoredDigitsShortcutAgreesWithTheRuleEverywhere) {
    // 10000 years times 14 months times 33 days makes 4,620,000 texts; FAIL() ends the test at the
    // first disagreement and names that text, rather than logging one failure per text.
    char text[9];
    for (int year = 0; year <= 9999; ++year)
        for (int month = 0; month <= 13; ++month)
            for (int day = 0; day <= 32; ++day) {
                std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
                const StoredDate s = parseStoredDate(text);
                const std::int32_t want = s.state == StoredDate::State::Valid ? s.julian : 0;
                if (julianOfStoredDigits(text) != want) FAIL() << text;
            }
}

// DOW matches (day + 1) % 7 + 1: for 2452395, 2452396 % 7 = 2 gives 3; for INT32_MAX the sum is
// done in long long because adding 1 would overflow int32, and 2147483648 % 7 = 2 again gives 3.
TEST(Dates, WeekdaysOfExtremeDayNumbers) {
    EXPECT_EQ(DBFDate().DOW(2452395), 3);  // 30 April 2002, a Tuesday
    // The largest day number must not overflow on its way to the weekday.
    const int dow = DBFDate().DOW(std::numeric_limits<std::int32_t>::max());
    EXPECT_GE(dow, 1);
    EXPECT_LE(dow, 7);
    EXPECT_EQ(dow, static_cast<int>((2147483647LL + 1) % 7) + 1);
}

TEST(Dates, AMissingYearIsThisYears) {
    ScopedLocale locale("ru_RU");
    int m = 0, d = 0, y = 0;
    // CTOD fills a year left out of the text with the current local year, which the lambda reads
    // through localtime_r.
    DBFDate().Jul2MDY(CTOD("15.06"), m, d, y);
    EXPECT_EQ(m, 6);
    EXPECT_EQ(d, 15);
    EXPECT_EQ(y, [] {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return tm.tm_year + 1900;
    }());
}

TEST(Dates, TodayAgreesWithTheSystemClock) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // CurDate is read after the clock, so it can only equal the clock's day or be one day later.
    const std::int32_t today = CurDate();
    int m = 0, d = 0, y = 0;
    DBFDate().Jul2MDY(today, m, d, y);
    // Around midnight the clock may have moved on by one day between the two readings.
    const std::int32_t expected = DBFDate().MDY2Jul(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    EXPECT_LE(today - expected, 1);
    EXPECT_GE(today - expected, 0);
}

}  // namespace
}  // namespace voltari
