// Export as an SQL script for psql: CREATE TABLE with PostgreSQL's types, the rows through
// COPY ... FROM stdin in its text format (every value escaped as COPY reads it), the indexes
// of simple keys, all in one transaction that a failed statement abandons whole. Names are
// quoted identifiers.
#pragma once

#include <cstdio>
#include <string>

#include "exchange/export_writer.h"

namespace voltari {

class PostgresExport : public ExportWriter {
  public:
    explicit PostgresExport(std::string path);
    ~PostgresExport() override;
    void begin(const ExportShape& shape) override;
    void row(std::int64_t recno, const std::vector<ExportValue>& values) override;
    void finish() override;

    static std::string quoteIdentifier(const std::string& name);
    // Appends `text` as COPY's text format writes a value (backslash, tab, line breaks escaped).
    static void appendCopyText(std::string& out, std::string_view text);

  private:
    void write(const std::string& text);
    std::string path_;
    std::FILE* file_ = nullptr;
    ExportShape shape_;
    std::string line_;
    std::string buffer_;
};

}  // namespace voltari
