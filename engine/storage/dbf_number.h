// DBF number text: how N and F fields store numbers and how they read back.
//
//   FORM                  EXAMPLE (width 10)   WHEN
//   fixed point           "    123.45"         |value| < 10^36, right-aligned, blank-padded
//   scientific            " 1.0E+0036"         |value| >= 10^36; a blank or "-", then the digits
//   blank field           "          "         read as no number (callers decide: 0 or null)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace voltari {

// The DBF text of `value` in a numeric field of width `width` with `decimals` decimals, or
// nullopt when the text does not fit. Below 10^36 fixed-point (digits rounded first to 17
// decimals below 10, else to 18 significant digits, then half away from zero at `decimals`);
// from 10^36 scientific, " d.dddE+0036", with width - 8 (2..18) significant digits.
std::optional<std::string> formatDbfNumber(long double value, unsigned width, unsigned decimals);
// The same text before the width is applied: no padding, possibly longer than `width` (which
// still sets the significant digits of the scientific form); "Inf", "-Inf" or "NaN" for a
// value that is no number.
std::string dbfNumberText(long double value, unsigned width, unsigned decimals);
// Parses the text of a numeric field: blanks around it, an optional sign, digits with "." as
// the decimal point, an optional exponent. nullopt for anything else; "" is not a number.
std::optional<long double> parseDbfNumber(std::string_view text);
// The same, for passes over many records: the value comes back in a register and `ok` tells
// whether the text was a number.
long double parseDbfNumber(std::string_view text, bool& ok);
// A number as a user types it: parseDbfNumber's forms, and the engine locale's decimal
// separator in place of "." ("1,5" under ru_RU).
std::optional<long double> parseTypedNumber(std::string_view text);

}  // namespace voltari
