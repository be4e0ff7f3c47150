/*
 * Holds one field's memo or blob value on the dataset's active row as a seekable byte stream in
 * memory. The constructor checks mode, state and the read-only flag. It then either starts empty
 * and already modified (write mode) or copies the field's value through GetFieldData. Read, Write
 * and Seek work only on that copy and its position. Commit hands the copy back through
 * SetFieldData, and the destructor calls Commit.
 */
#include "table/blob_stream.h"

#include <algorithm>
#include <cstring>

#include "storage/globals.h"
#include "table/dataset.h"

namespace voltari {

THCBlobStream::THCBlobStream(TField& field, TXbaseDataSet& dataSet, TBlobStreamMode mode)
    : field_(field), dataSet_(dataSet) {
    if (mode != TBlobStreamMode::bmRead) {
        if (field.ReadOnly) dataSetError(kFieldReadOnly, field.FieldName());
        if (dataSet.State() != TDataSetState::dsEdit && dataSet.State() != TDataSetState::dsInsert)
            xbError(_xbErrNotEditing);
    }
    // Write mode counts as modified from the start, so a stream never written to still commits: it
    // stores null and so clears the field.
    if (mode == TBlobStreamMode::bmWrite) {
        modified_ = true;
        return;
    }
    const TFieldValue value = dataSet.GetFieldData(field);
    // A null field value leaves hasData_ false, and Read returns 0 until something is written.
    if (const auto* s = std::get_if<std::string>(&value)) {
        data_ = *s;
        hasData_ = true;
    }
}

THCBlobStream::~THCBlobStream() {
    try {
        Commit();
    } catch (...) {
        // See the header: Commit() reports.
    }
}

void THCBlobStream::Commit() {
    if (!modified_) return;
    // After the dataset has posted or cancelled, nothing is stored and modified_ stays set, so a
    // later Commit or the destructor tries again.
    if (dataSet_.State() != TDataSetState::dsEdit && dataSet_.State() != TDataSetState::dsInsert)
        return;
    modified_ = false;
    // An empty buffer goes back as null, just as GetFieldData reports an empty memo.
    dataSet_.SetFieldData(field_, data_.empty() ? TFieldValue{} : TFieldValue{data_});
}

std::int64_t THCBlobStream::Read(void* buffer, std::int64_t count) {
    // A negative position, which Seek allows, reads nothing.
    if (!hasData_ || count <= 0 || position_ < 0) return 0;
    const std::int64_t size = static_cast<std::int64_t>(data_.size());
    if (position_ >= size) return 0;
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t THCBlobStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    // With no value loaded, any earlier Seek is dropped and the first write starts at offset 0.
    if (!hasData_) position_ = 0;
    // A position past the end leaves a gap of zero bytes.
    const auto at = static_cast<std::size_t>(std::max<std::int64_t>(position_, 0));
    // Everything after the write position is dropped: with "abcdef" at position 2, Write("XY")
    // leaves "abXY". A negative position counts as 0.
    data_.resize(at);
    data_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    hasData_ = true;
    position_ = static_cast<std::int64_t>(at) + count;
    modified_ = true;
    return count;
}

// No range check here; Read and Write decide what a negative or too large position means.
std::int64_t THCBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning:
            position_ = offset;
            break;
        case TSeekOrigin::soCurrent:
            position_ += offset;
            break;
        case TSeekOrigin::soEnd:
            position_ = static_cast<std::int64_t>(data_.size()) + offset;
            break;
    }
    return position_;
}

}  // namespace voltari
