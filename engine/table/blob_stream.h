// THCBlobStream: a stream over the memo or blob value of one field of the dataset's active row.
//
// Read mode loads the value (a memo's text in the ANSI code page) when the stream is made;
// write mode starts empty; read-write loads and allows writes. A write at the position keeps
// the bytes before it and drops those after the written range. Commit() stores a modified
// value into the row (the memo file gets it at once; the record when the row is posted, and a
// cancel gives it up again). Destroying a modified stream commits it; a failure there is lost,
// so callers that must know call Commit() themselves.
#pragma once

#include <cstdint>
#include <string>

#include "table/dataset_base.h"

namespace voltari {

class TXbaseDataSet;

class THCBlobStream : public TStream {
  public:
    // Write and read-write modes need edit or insert state ("Dataset not in edit or insert
    // mode") and a field that is not read-only ("Field '%s' cannot be modified").
    THCBlobStream(TField& field, TXbaseDataSet& dataSet, TBlobStreamMode mode);
    ~THCBlobStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void Commit() override;
    bool Modified() const { return modified_; }

  private:
    TField& field_;
    TXbaseDataSet& dataSet_;
    std::string data_;
    bool hasData_ = false;
    std::int64_t position_ = 0;
    bool modified_ = false;
};

}  // namespace voltari
