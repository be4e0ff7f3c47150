// The pages of a tag built from the whole table, gathered and written in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace voltari {

class XBO_DiskFile;

// A build writes each of its pages once: the pages are gathered and written in file order in
// large pieces (a write per page cost more than the rest of a build). Of several writes of one
// page, the last counts.
class XBobjPageBatch {
  public:
    bool active() const { return Active; }
    void start() { Active = true; }
    void stop() { Active = false; }
    // Keeps a copy of `bytes` to be written at `offset`; the copy, for the caller to encipher.
    std::span<std::uint8_t> add(std::int64_t offset, std::span<const std::uint8_t> bytes);
    // Enough is gathered to be written now.
    bool full() const;
    bool empty() const { return Pages.empty(); }
    // Writes what is gathered to `file` and forgets it; the buffers keep their room.
    void flush(XBO_DiskFile& file);
    // Gives the buffers' room back.
    void release();

  private:
    struct BatchedPage {
        std::int64_t offset;
        std::size_t at, size;  // within Bytes
    };
    bool Active = false;
    std::vector<BatchedPage> Pages, Order;
    std::vector<std::uint8_t> Bytes, Run;
};

}  // namespace voltari
