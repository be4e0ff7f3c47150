// Dates as day numbers.
//
// The engine counts days with the chronological Julian day number: 1 January 1980 is
// 2444240, 30 April 2002 is 2452395. Day number 0 is the empty date. Dates are in the
// proleptic Gregorian calendar, years 1 to 9999.
//
// Three forms exist besides the day number:
// - the storage form of D fields, "yyyymmdd" (8 blanks for the empty date);
// - the display form, the engine-wide locale's short date pattern (locale.h) upper-cased and,
//   with CenturyOn, widened to a four-digit year: "MM/DD/YYYY" under en_US, "DD.MM.YYYY"
//   under ru_RU;
// - the platform day count, days since 30 December 1899 (what DBLoad returns): the day
//   number minus DayOffset.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace voltari {

// The platform's conversion error: a text that is not a date (or not a number) where one is
// required. Not an engine message; callers that must name a field catch it and raise theirs.
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TxbDBFDate {
  public:
    TxbDBFDate();

    // Display years with four digits; set by the constructor, nothing in the system clears it.
    bool CenturyOn = true;
    // Day number of the platform's day 0 (30 December 1899): 2415019.
    std::int32_t DayOffset;

    // Text to day number:
    // - trailing blanks removed; empty or "00000000" gives 0;
    // - exactly 8 digits read as yyyymmdd; digits that form no date give DayOffset (the day
    //   of 30 December 1899), as stored files have always read;
    // - "YYYY-MM-DD" (a first number of three or four digits) is read year first, as ISO 8601
    //   writes it, whatever the locale;
    // - anything else is read in the display form: numbers in the locale's day, month, year
    //   order separated by its separator ("/", "." and "-" are accepted alike), blanks around
    //   them ignored; a missing year is this year's; a two-digit year lies in the century
    //   window of 50 years before and 49 after this year. A day or month of more than two
    //   digits is no date.
    // Throws EConvertError for a text that is no date.
    std::int32_t CTOD(std::string_view text) const;
    // Day number to "yyyymmdd"; 8 blanks for d <= 0 and for days outside years 1-9999.
    std::string DTOS(std::int32_t d) const;
    // Day number to the display form; for d < 1 (or outside years 1-9999) as many blanks
    // as the display format has characters.
    std::string DTOC(std::int32_t d) const;
    // The display format: the locale's short date pattern upper-cased, with CenturyOn the
    // first "Y" repeated until the format holds "YYYY" ("YYYY" put first when it has none).
    std::string displayFormat() const;

    // "yyyymmdd" to the platform day count; throws EConvertError when it is not a date.
    double DBLoad(std::string_view text) const;
    // Calendar date to day number; throws EConvertError when it is not a date.
    std::int32_t MDY2Jul(int month, int day, int year) const;
    // Day number to calendar date (any day number; years before 1 come out as 0 or less).
    void Jul2MDY(std::int32_t d, int& month, int& day, int& year) const;
    // Today's day number (local time).
    std::int32_t Date() const;
    // Weekday: 1 Sunday to 7 Saturday; 0 for d <= 0.
    int DOW(std::int32_t d) const;

    // The display form of a date in an explicit display format (format letters D, M, Y as
    // displayFormat() gives them; other characters are copied).
    static std::string formatDate(std::string_view format, int year, int month, int day);
};

// The calendar every date rule of the engine uses (proleptic Gregorian).
struct CivilDate {
    int year = 0, month = 0, day = 0;
};
// True when the numbers name a real day of years 1-9999.
bool isValidDate(int year, int month, int day);
// The date of any Julian day number (years before 1 come out as 0 or less).
CivilDate civilFromJulian(std::int64_t julianDay);
// The Julian day of a date; nullopt when the numbers name no real day of years 1-9999.
std::optional<std::int64_t> julianFromCivil(int year, int month, int day);

// The storage form "yyyymmdd" of a D field, read by the one rule every reader shares.
struct StoredDate {
    enum class State { Empty, Valid, Invalid };
    State state = State::Empty;
    std::int32_t julian = 0;   // the day number when Valid
    CivilDate date;            // the date when Valid
    bool eightDigits = false;  // the text was eight digits (Invalid ones name no real day)
};
// Trailing blanks (and NULs) removed: "" and "00000000" are Empty; eight digits that name a
// real day of years 1-9999 are Valid; anything else is Invalid.
StoredDate parseStoredDate(std::string_view text);
// The Julian day of eight digits "yyyymmdd" that name a real day of years 1-9999 (what
// parseStoredDate finds Valid), else 0. Reads exactly eight bytes; for passes over D fields.
std::int32_t julianOfStoredDigits(const char* eight);

// The one date object of the program.
TxbDBFDate& DBFDate();

// Shorthands for DBFDate(): CTOD gives 0 for results below 1.
std::int32_t CTOD(std::string_view text);
std::string DTOC(std::int32_t d);
std::string DTOS(std::int32_t d);
std::int32_t CurDate();

}  // namespace voltari
