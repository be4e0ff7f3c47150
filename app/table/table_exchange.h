// TableExchange: the program's export and import of a table window's table, over the engine's
// exchange (export writers, TableImport) and the window's own TableSource, so that the table
// is never opened a second time. An export is written under a scratch name and renamed into
// place when whole; an import appends through the source's handler, whose open indexes it
// keeps current, all or nothing.
//
// Failures are the engine's exceptions (ExchangeError, EXbaseException); work the user
// stopped raises TableSource::Cancelled for an export and ExchangeError for an import (the
// engine's "cancelled"), with nothing kept either way.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "exchange/table_import.h"
#include "table/table_source.h"

namespace voltari::app {

enum class ExportFormat { Sqlite, Postgres, Xlsx, Csv, JsonLines };

struct ExportRequest {
    ExportFormat format = ExportFormat::Sqlite;
    QString output;
    bool overwrite = false;
    // Field numbers of the table (1-based) in the order they are written; empty: all.
    std::vector<int> fields;
    // The records in the order they are written; empty with wholeTable: every record in
    // physical order (deleted ones only with includeDeleted).
    std::vector<std::int32_t> records;
    bool wholeTable = true;
    bool includeDeleted = false;
};

struct ExportResult {
    std::int64_t rows = 0;
    // Values the target could not hold exactly, and indexes it has no counterpart for.
    QStringList warnings;
};

struct ImportRequest {
    QString input;
    ImportFormat format = ImportFormat::Csv;
    char delimiter = ',';
    // Column to field name; an empty field leaves the column out.
    std::vector<std::pair<QString, QString>> map;
};

// The first rows of an import's input as the engine reads them.
struct ImportPreview {
    QStringList columns;
    std::vector<QStringList> rows;
    // Which cells a row has (JSON Lines objects may leave members out).
    std::vector<std::vector<bool>> present;
};

class TableExchange {
  public:
    // The table's field names in table order (every field, also those the grid cannot show).
    static QStringList fieldNames(TableSource& source);
    // The usual file suffix of a format ("sqlite", "sql", "xlsx", "csv", "jsonl").
    static QString suffix(ExportFormat format);
    // Whether `path` is one of the files the source's table lives in (table, memo, indexes).
    static bool isTableFile(TableSource& source, const QString& path);

    // Writes the request's rows; `progress` (rows done, rows in all) returning false stops it.
    static ExportResult exportRows(TableSource& source, const ExportRequest& request,
                                   const Progress& progress);

    static ImportPreview preview(const ImportRequest& request, std::size_t rows);
    // Appends the rows of the input; the records added. A failure or a cancel takes back the
    // import's own records before it returns.
    static std::int64_t importRows(
        TableSource& source, const ImportRequest& request,
        const std::function<bool(int, std::int64_t, std::int64_t)>& progress);
};

}  // namespace voltari::app
