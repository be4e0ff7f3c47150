/*
 * Gathers per-column statistics from every value of an input and turns them into field definitions
 * of type letter, length and decimals. add() narrows each column's candidate types as values
 * arrive: a type stays possible only while every non-blank value so far fits it, while widths,
 * decimals and the longest length only grow. fields() then takes the first type that still fits,
 * in the fixed order logical, date-time, date, number, memo, text, and builds a unique field name
 * of at most 10 characters.
 */
#include "exchange/type_inference.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "storage/dates.h"

namespace voltari {
namespace {

bool isLogical(const std::string& v) {
    // Matched exactly and with case, so "TRUE" or "Yes" is not a logical.
    static const std::set<std::string> words{"T", "F", "Y",    "N",     "t",   "f",
                                             "y", "n", "true", "false", ".T.", ".F."};
    return words.count(v) > 0;
}

bool isDate(const std::string& v) {
    // Only the written form: eight digits alone are as likely a number.
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    const std::string digits = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return isValidDate(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                       std::stoi(digits.substr(6, 2)));
}

// YYYY-MM-DDTHH:MM:SS (or a blank for the T), as dump writes date-times.
bool isDateTime(const std::string& v) {
    // Checks the shape (19 characters, T or space at 10, colons at 13 and 16), then the date half
    // with isDate and the time parts by range.
    if (v.size() != 19 || (v[10] != 'T' && v[10] != ' ') || v[13] != ':' || v[16] != ':')
        return false;
    if (!isDate(v.substr(0, 10))) return false;
    const std::string digits = v.substr(11, 2) + v.substr(14, 2) + v.substr(17, 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoi(digits.substr(0, 2)) < 24 && std::stoi(digits.substr(2, 2)) < 60 &&
           std::stoi(digits.substr(4, 2)) < 60;
}

// A plain decimal number: its integer digits and decimals.
bool isNumber(const std::string& v, int& integerDigits, int& decimals, bool& negative) {
    std::size_t i = 0;
    negative = false;
    // A plus sign is accepted but only a minus sets negative, so "+5" reads as 5.
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    const std::size_t start = i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    integerDigits = static_cast<int>(i - start);
    // A leading zero is part of a code ("007", a postal code), which a number would lose.
    if (integerDigits > 1 && v[start] == '0') return false;
    decimals = 0;
    if (i < v.size() && v[i] == '.') {
        const std::size_t f = ++i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
        decimals = static_cast<int>(i - f);
    }
    // At least one digit in all: ".5" passes with 0 integer digits and 1 decimal, a lone "-" or
    // "." fails, and anything trailing such as "1e5" fails.
    return i == v.size() && integerDigits + decimals > 0;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t characters(const std::string& v) {
    std::size_t n = 0;
    for (unsigned char c : v)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

void TypeInference::add(std::size_t column, const std::string& name, const std::string& value) {
    // Columns may arrive in any order; a gap gets default Stats until its own values come.
    if (columns_.size() <= column) columns_.resize(column + 1);
    Stats& s = columns_[column];
    // The first name given for a column is kept.
    if (s.name.empty()) s.name = name;
    // Length and line breaks are taken from every value, blank ones included, before the blank
    // return below.
    s.characters = std::max(s.characters, characters(value));
    if (value.find_first_of("\r\n") != std::string::npos) s.lineBreak = true;
    // An empty or all-space value leaves the type flags as they were; a column with only such
    // values stays unseen and ends as text or memo.
    if (value.find_first_not_of(' ') == std::string::npos) return;
    s.seen = true;
    s.logical = s.logical && isLogical(value);
    const bool date = isDate(value);
    s.date = s.date && date;
    // dateOrTime survives plain dates; any other value must be a date-time to keep it, and time
    // records that at least one was, so a column of dates alone never reaches T.
    if (s.dateOrTime && !date) {
        s.dateOrTime = isDateTime(value);
        s.time = s.time || s.dateOrTime;
    }
    int digits = 0, decimals = 0;
    bool negative = false;
    // Once one value fails, number stays false for the rest; digits count at least 1 to allow for
    // the 0 that ".5" is written with.
    if (s.number && isNumber(value, digits, decimals, negative)) {
        s.integerDigits = std::max(s.integerDigits, std::max(digits, 1));
        s.decimals = std::max(s.decimals, decimals);
        s.negative = s.negative || negative;
    } else {
        s.number = false;
    }
}

std::vector<InferredField> TypeInference::fields() const {
    std::vector<InferredField> out;
    std::set<std::string> names;
    for (const Stats& s : columns_) {
        InferredField f;
        f.column = s.name;
        std::string base;
        for (unsigned char c : s.name) {
            // At most 10 characters; ASCII letters are upper-cased, digits kept and anything else
            // becomes _, e.g. "unit price" gives "UNIT_PRICE".
            if (base.size() == 10) break;
            base += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::toupper(c)) : '_';
        }
        // A name not starting with a letter gets an F in front, e.g. "2nd" gives "F2ND"; an empty
        // name gives "F".
        if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0])))
            base = ("F" + base).substr(0, 10);
        std::string name = base;
        // A taken name gets a number from 2 up replacing its tail, so a second "UNIT_PRICE"
        // becomes "UNIT_PRIC2".
        for (int n = 2; names.count(name); ++n) {
            const std::string suffix = std::to_string(n);
            name = base.substr(0, 10 - suffix.size()) + suffix;
        }
        names.insert(name);
        f.name = name;
        // Sign, integer digits, then point plus decimals: -12.345 gives 1 + 2 + 4 = 7.
        const int width =
            (s.negative ? 1 : 0) + s.integerDigits + (s.decimals > 0 ? s.decimals + 1 : 0);
        if (s.seen && s.logical && !s.number) {
            f.type = 'L';
            f.length = 1;
        } else if (dateTimes_ && s.seen && s.dateOrTime && s.time) {
            f.type = 'T';
            f.length = 8;
        } else if (s.seen && s.date) {
            f.type = 'D';
            f.length = 8;
        } else if (s.seen && s.number && width <= 20 && s.decimals <= 15) {
            f.type = 'N';
            f.length = std::max(width, 1);
            f.decimals = s.decimals;
        } else if (s.characters > 254 || s.lineBreak) {
            f.type = 'M';
            f.length = 10;
        } else {
            f.type = 'C';
            // At least 1 wide, so a column of blanks alone becomes C with length 1.
            f.length = static_cast<int>(std::max<std::size_t>(s.characters, 1));
        }
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace voltari
