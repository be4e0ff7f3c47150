// Reads CSV as RFC 4180 has it: cells split by the delimiter, a cell in double quotes may hold
// the delimiter, line breaks and doubled quotes; rows end in CRLF or LF; a UTF-8 byte order
// mark at the start is skipped. Malformed input (text after a closing quote, a quote inside an
// unquoted cell, a quote never closed) ends in ExchangeError naming the line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace voltari {

class CsvReader {
  public:
    CsvReader(std::istream& in, char delimiter = ',');
    // The next row's cells; false at the end of the input. An empty line is a row of one
    // empty cell, except a last line break.
    bool next(std::vector<std::string>& cells);
    // The line on which the row last read starts (1 for the first).
    std::int64_t line() const { return rowLine_; }

  private:
    int get();
    int peek();
    [[noreturn]] void bad(const std::string& what) const;
    std::streambuf* buf_;
    char delimiter_;
    std::int64_t lineNo_ = 1;
    std::int64_t rowLine_ = 0;
};

}  // namespace voltari
