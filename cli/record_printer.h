// Printing records in dump's form, for the commands that print records (dump, seek).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "command.h"

namespace voltari {
class XBO_dBaseFld;
}

namespace voltari::cli {

// Writes records as dump does, honouring --format, --codepage and --fields; output is buffered
// and written whole lines at a time.
class RecordPrinter {
  public:
    // Hands whole records to a destination; throws when they cannot be written.
    using Writer = std::function<void(const char*, std::size_t)>;
    RecordPrinter(XBO_dBaseFld& table, const ParsedArgs& args);
    // Writes to `writer` instead of standard output.
    RecordPrinter(XBO_dBaseFld& table, const ParsedArgs& args, Writer writer);
    // The command its warnings name ("dump" unless set).
    void setCommand(const std::string& name);
    // Values written as text with a warning so far.
    std::int64_t warnings() const;
    ~RecordPrinter();
    // The record RecordArea designates, as record `recno`.
    void print(std::int64_t recno);
    // A line of its own (without the newline).
    void printLine(std::string_view line);
    void flush();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace voltari::cli
