// Export into a SQLite database file: one table with typed columns (numbers with decimals as
// REAL, without as INTEGER while they fit 64 bits, dates and date-times as ISO text, logicals
// as 0/1, binary memos as BLOB), one index per simple key, all in one transaction. Every value
// is bound to a prepared statement and every name is a quoted identifier.
#pragma once

#include <string>

#include "exchange/export_writer.h"

struct sqlite3;
struct sqlite3_stmt;

namespace voltari {

class SqliteExport : public ExportWriter {
  public:
    explicit SqliteExport(std::string path);
    ~SqliteExport() override;
    void begin(const ExportShape& shape) override;
    void row(std::int64_t recno, const std::vector<ExportValue>& values) override;
    void finish() override;

    // `name` as an SQL identifier: in double quotes, each inner quote doubled.
    static std::string quoteIdentifier(const std::string& name);

  private:
    void exec(const std::string& sql);
    [[noreturn]] void fail(const std::string& what);
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    ExportShape shape_;
};

}  // namespace voltari
