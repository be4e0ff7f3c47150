// The typed values of a record for the export formats that keep types (SQLite, PostgreSQL,
// Excel): what the field's bytes mean, read by the engine's typed field view, with text
// decoded to UTF-8. A value that does not convert is kept as its trimmed text with a problem
// the writer reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/codepage.h"
#include "storage/dbf_fields.h"
#include "storage/field_view.h"

namespace voltari {

struct ExportColumn {
    int field = 0;     // number in the table
    std::string name;  // UTF-8
    char type = 'C';
    FieldKind kind = FieldKind::Text;
    int length = 0;
    int decimals = 0;
};

// An index the export recreates: a tag whose key is a field or UPPER(field).
struct ExportIndex {
    std::string name;
    std::size_t column = 0;  // into the export's columns
    bool upper = false;
    bool descending = false;
};

struct ExportValue {
    enum class Kind { Null, Text, Number, Integer, Real, Date, DateTime, Logical, Blob };
    Kind kind = Kind::Null;
    std::string text;  // Text, Blob bytes, Number digits, Date "YYYY-MM-DD", DateTime ISO
    std::int64_t integer = 0;
    double real = 0;  // Number and Real
    bool logical = false;
    bool integral = false;  // a Number that `integer` holds exactly
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    std::string problem;  // why the value is given as text
};

// Reads the values of the record RecordArea designates for the chosen columns.
class ExportReader {
  public:
    // `fields` in export order (numbers in the table); empty means all.
    ExportReader(XBO_dBaseFld& table, const CodePage& page, const std::vector<int>& fields);
    const std::vector<ExportColumn>& columns() const { return columns_; }
    // The values of the current record; a memo that cannot be read is Null with a problem.
    void read(std::vector<ExportValue>& values);

  private:
    void readOne(const ExportColumn& c, ExportValue& v);
    XBO_dBaseFld& table_;
    const CodePage& page_;
    std::vector<ExportColumn> columns_;
    std::vector<std::uint8_t> memo_;
    std::string scratch_;
};

}  // namespace voltari
