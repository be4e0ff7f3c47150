// Reads JSON Lines as dump writes them: one object per line whose members are strings,
// numbers, true, false or null (nested objects and arrays are refused); blank lines are
// skipped. Strings are checked to be UTF-8 and their escapes (\uXXXX with surrogate pairs
// too) decoded. Malformed input ends in ExchangeError naming the line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace voltari {

struct JsonMember {
    enum class Kind { Null, False, True, Number, String };
    std::string name;
    Kind kind = Kind::Null;
    std::string text;  // the number as written, or the string
};

class JsonLinesReader {
  public:
    explicit JsonLinesReader(std::istream& in) : in_(in) {}
    // The members of the next object; false at the end of the input.
    bool next(std::vector<JsonMember>& members);
    std::int64_t line() const { return line_; }

  private:
    [[noreturn]] void bad(const std::string& what) const;
    void skipBlanks();
    void string(std::string& out);
    void value(JsonMember& m);
    std::istream& in_;
    std::string text_;
    std::size_t at_ = 0;
    std::int64_t line_ = 0;
};

}  // namespace voltari
