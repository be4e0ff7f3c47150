// The fields of a new table inferred from every value of an input: per column the narrowest
// type all its values fit (logical, date, number with its width and decimals, text of the
// longest value's length, memo for texts over 254 characters or with line breaks), and a
// field name made from the column's (letters, digits and _, at most 10, unique). For a kind of
// table that has date-time fields (Visual FoxPro), a column of ISO date-times (with or without
// plain dates among them) becomes one.
#pragma once

#include <string>
#include <vector>

namespace voltari {

struct InferredField {
    std::string column;  // the input's column name
    std::string name;
    char type = 'C';
    int length = 1;
    int decimals = 0;
};

class TypeInference {
  public:
    explicit TypeInference(bool dateTimes = false) : dateTimes_(dateTimes) {}
    // Each value of a column, as text (UTF-8); `blank` for an empty cell or null.
    void add(std::size_t column, const std::string& name, const std::string& value);
    std::vector<InferredField> fields() const;

  private:
    struct Stats {
        std::string name;
        bool seen = false;  // any value not blank
        bool logical = true;
        bool date = true;
        bool dateOrTime = true;  // every value a date or a date-time
        bool time = false;       // some value a date-time
        bool number = true;
        int integerDigits = 0;
        int decimals = 0;
        bool negative = false;
        std::size_t characters = 0;
        bool lineBreak = false;
    };
    bool dateTimes_;
    std::vector<Stats> columns_;
};

}  // namespace voltari
