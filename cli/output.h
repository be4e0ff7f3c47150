// Buffered standard output and the JSON and CSV text forms of values.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace voltari::cli {

// Collects output in a large buffer and hands it to stdout in big writes.
class Output {
  public:
    Output() { buffer_.reserve(kChunk * 2); }
    ~Output() { flush(); }
    std::string& text() { return buffer_; }
    void endLine() {
        buffer_ += '\n';
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::string buffer_;
};

// Appends `text` (UTF-8) as a JSON string literal.
void appendJsonString(std::string& out, std::string_view text);
// Appends `text` as one CSV cell, quoted when it holds a comma, quote, CR or LF.
void appendCsvCell(std::string& out, std::string_view text);

}  // namespace voltari::cli
