// The typed reading of one field's stored bytes, without the table: the decoding rules that
// the field class (dbf_fields.h) and readers decoding records in bulk (the command line's
// dump) share, so that each rule lives here once.
//
//   KIND        TYPES                               STATES
//   Text        C and every type not listed         always a value
//   Number      N, F                                Empty (blank), Value, Invalid (no number)
//   Date        D                                   Empty (blank, "00000000"), Value, Invalid
//   Logical     L                                   Empty ("?", blank, NUL), Value, Invalid
//   MemoText    M (not raw)                         read through the memo file
//   MemoBinary  B, G (not raw)                      read through the memo file
//   Integer     I of version 0x30                   Value
//   Double      B of version 0x30                   Value, Invalid (not finite)
//   Currency    Y of version 0x30                   Value
//   DateTime    T of version 0x30                   Empty (eight zero bytes), Value, Invalid
//
// Raw kinds whose field is shorter than their type's size are Invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/dates.h"

namespace voltari {

enum class FieldKind {
    Text,
    Number,
    Date,
    Logical,
    MemoText,
    MemoBinary,
    Integer,
    Double,
    Currency,
    DateTime
};

FieldKind fieldKindOf(char type, std::uint8_t tableType);

enum class ViewState { Empty, Value, Invalid };

struct NumberView {
    ViewState state = ViewState::Empty;
    std::string_view text;  // the stored digits without the blanks around them
    long double value = 0;  // when state is Value
};
NumberView viewNumber(std::string_view bytes);

struct LogicalView {
    ViewState state = ViewState::Empty;
    bool value = false;  // when state is Value: T, t, Y, y, J, j true; F, f, N, n false
};
LogicalView viewLogical(std::string_view bytes);

// D fields: parseStoredDate (dates.h).

// The text form of a raw value of kind Integer, Double, Currency or DateTime, appended to
// `out`: the integer; the shortest text that reads back as the double; the currency exactly,
// with four decimals; "YYYY-MM-DDTHH:MM:SS" with ".mmm" when the milliseconds are not 0. An
// Invalid date-time is appended as its two numbers in hexadecimal ("0000abcd 00000000"), an
// Invalid double as "inf", "-inf" or "nan"; Empty appends nothing.
ViewState appendRawText(FieldKind kind, std::string_view bytes, std::string& out);

}  // namespace voltari
