// The failures of moving data in and out of a table that are not the engine's own: an output
// that cannot be written, an input that does not parse, a value the table cannot take.
#pragma once

#include <stdexcept>
#include <string>

namespace voltari {

class ExchangeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace voltari
