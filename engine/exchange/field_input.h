// How a value a user gives as text (UTF-8) becomes a field's stored bytes: the rules the
// writing commands and the importers share, so that `put` and an import read a value alike.
// The text is encoded into the table's code page; binary memo fields (B, G) take base64; an
// empty value blanks the field; dates are also taken as "YYYY-MM-DD".
#pragma once

#include <string>
#include <string_view>

#include "storage/codepage.h"
#include "storage/dbf_fields.h"

namespace voltari {

// A value that cannot be stored as given. `usage` marks a problem of the value's form (not
// base64, a character the code page lacks) as opposed to what the table cannot hold.
struct FieldInputError {
    std::string reason;
    bool usage = false;
};

class FieldInput {
  public:
    FieldInput(XBO_dBaseFld& table, const CodePage& page) : table_(table), page_(page) {}

    // Blanks RecordArea for a new record: number fields blank rather than the engine's 0.
    void blankRecord();
    // Puts `value` into field `f` of RecordArea. With `writeMemo` false a memo value is only
    // checked, nothing is written to the memo file. Returns a warning (a text cut, a number
    // rounded) or an empty text; a value that cannot be stored throws FieldInputError, or the
    // engine's error for what the engine refuses.
    std::string put(const XBR_DBFField& f, std::string_view value, bool writeMemo = true);

  private:
    XBO_dBaseFld& table_;
    const CodePage& page_;
    std::string encoded_;
};

}  // namespace voltari
