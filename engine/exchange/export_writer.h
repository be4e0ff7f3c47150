// The typed export formats: a writer receives the table's shape, then its rows in order, then
// finishes. Each writes into the file it is given (a scratch file that StagedFile renames into
// place), so that a failure at any point leaves nothing under the user's name. A value the
// target cannot hold exactly goes to `warn` (with the row) and is written as near as it can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange/export_value.h"

namespace voltari {

class XBO_dBHandler;

struct ExportShape {
    std::string name;  // the table's name in the target (UTF-8)
    std::vector<ExportColumn> columns;
    std::vector<ExportIndex> indexes;
};

class ExportWriter {
  public:
    using Warn =
        std::function<void(std::int64_t row, const std::string& column, const std::string& what)>;
    virtual ~ExportWriter() = default;
    virtual void begin(const ExportShape& shape) = 0;
    // `recno` names the record in warnings.
    virtual void row(std::int64_t recno, const std::vector<ExportValue>& values) = 0;
    virtual void finish() = 0;

    Warn warn;

  protected:
    void report(std::int64_t recno, const ExportColumn& c, const std::string& what) {
        if (warn) warn(recno, c.name, what);
    }
};

// The writer of a format ("sqlite", "postgres", "xlsx") into `path`; null for another name.
std::unique_ptr<ExportWriter> makeExportWriter(const std::string& format, const std::string& path);

// Splits a key expression that is a field or UPPER(field) (blanks and letter case aside):
// the field name and whether UPPER wraps it; false for any other key.
bool simpleIndexKey(const std::string& key, std::string& field, bool& upper);

// An open tag the target gets no index for: its key is neither an exported field nor UPPER
// of one, or it has a FOR condition.
struct LeftOutIndex {
    std::string name, key, forExpr;
};

// The indexes the target gets of the table's open tags, in their order; the others go to
// `leftOut`. A single-tag file without a tag name is named after the file.
std::vector<ExportIndex> exportIndexes(XBO_dBHandler& table,
                                       const std::vector<ExportColumn>& columns,
                                       std::vector<LeftOutIndex>& leftOut);

}  // namespace voltari
