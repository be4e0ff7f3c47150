// Buffered standard output and the JSON and CSV text forms of values.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "exchange/text_cells.h"

namespace voltari::cli {

// A write to standard output that failed (a full disk, a closed pipe): the command stops and
// fails with the message.
struct OutputError {
    std::string message;
};

// Hands `size` bytes to stdout; OutputError when they were not all written.
void writeOutput(const char* data, std::size_t size);
// Flushes stdout; OutputError when it or any earlier write failed.
void finishOutput();

// Collects output in a large buffer and hands it to stdout in big writes, whole lines only.
class Output {
  public:
    Output() { buffer_.reserve(kChunk * 2); }
    // A failure here is seen again by finishOutput, which every command's end runs.
    ~Output() {
        try {
            flush();
        } catch (const OutputError&) {
        }
    }
    std::string& text() { return buffer_; }
    void endLine() {
        buffer_ += '\n';
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        if (!buffer_.empty()) writeOutput(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::string buffer_;
};

}  // namespace voltari::cli
