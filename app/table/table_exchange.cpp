/*
 * Exports and imports a window's table through its TableSource's handler and code page. exportRows
 * reads each requested record straight from the file into a private buffer, lets a reader turn it
 * into the chosen columns, and passes it to a writer picked by format. The writer fills a staged
 * file that is committed only after the writer has finished; value warnings and left-out indexes
 * collect in the result. importRows turns the request's column map into the table's stored field
 * names and lets TableImport append the rows, while preview only reads the input file.
 */
#include "table/table_exchange.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <memory>

#include "exchange/exchange_error.h"
#include "exchange/export_value.h"
#include "exchange/export_writer.h"
#include "exchange/staged_file.h"
#include "exchange/text_export_writer.h"
#include "services/texts.h"
#include "storage/codepage.h"
#include "table/handler.h"

namespace voltari::app {
namespace {

// QFile::encodeName gives the path in the file system's local 8-bit encoding, which is the form
// the engine's std::string paths take.
std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The indexes the target gets; the others are named among the warnings.
std::vector<ExportIndex> exportIndexes(XBO_dBHandler& table,
                                       const std::vector<ExportColumn>& columns,
                                       QStringList& warnings) {
    // The engine fills leftOut alongside the list it returns; each left-out index becomes one
    // warning that names it and its key.
    std::vector<LeftOutIndex> leftOut;
    std::vector<ExportIndex> out = voltari::exportIndexes(table, columns, leftOut);
    for (const LeftOutIndex& i : leftOut)
        warnings << Texts::text("frmExport", "indexLeftOut")
                        .arg(QString::fromStdString(i.name), QString::fromStdString(i.key));
    return out;
}

}  // namespace

// One name per field descriptor, decoded from the table's code page, so a name's position in the
// list is also its position in the handler's fields (importRows relies on this).
QStringList TableExchange::fieldNames(TableSource& source) {
    QStringList names;
    for (const XBR_DBFField& f : source.handler().fields())
        names << QString::fromStdString(source.page_->decode(f.name));
    return names;
}

// A Postgres export is an SQL script, hence "sql"; the final return is reached only for a value
// outside the enum.
QString TableExchange::suffix(ExportFormat format) {
    switch (format) {
        case ExportFormat::Sqlite:
            return QStringLiteral("sqlite");
        case ExportFormat::Postgres:
            return QStringLiteral("sql");
        case ExportFormat::Xlsx:
            return QStringLiteral("xlsx");
        case ExportFormat::Csv:
            return QStringLiteral("csv");
        case ExportFormat::JsonLines:
            return QStringLiteral("jsonl");
    }
    return {};
}

// Canonical paths resolve links and relative parts. canonicalFilePath is empty for a file that
// does not exist, so a new output path never counts as a table file.
bool TableExchange::isTableFile(TableSource& source, const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return false;
    // The memo file entry is empty for a table without memos; empty entries are skipped below.
    QStringList files{source.path(), source.facts().memoFile};
    for (const TableSource::IndexTag& t : source.indexTags()) files << t.file;
    for (const QString& f : files)
        if (!f.isEmpty() && QFileInfo(f).canonicalFilePath() == target) return true;
    return false;
}

ExportResult TableExchange::exportRows(TableSource& source, const ExportRequest& request,
                                       const Progress& progress) {
    XBO_dBHandler& h = source.handler();
    ExportResult result;
    // Declared before the writer: the scratch file goes only after the writer closed it.
    StagedFile staged(localPath(request.output), request.overwrite);
    // The reader is built from the request's field numbers, and its columns are the shape the
    // writer starts with.
    ExportReader reader(h, *source.page_, request.fields);
    // A memo file that is missing or held by another program fails before any row.
    if (h.hasMemo()) h.xbMemoObject();
    ExportShape shape;
    shape.name = QFileInfo(source.path()).completeBaseName().toStdString();
    shape.columns = reader.columns();
    std::unique_ptr<ExportWriter> writer;
    TextExportWriter* text = nullptr;
    switch (request.format) {
        case ExportFormat::Csv:
        case ExportFormat::JsonLines: {
            // Only text writers take the deleted flag; `text` keeps a plain pointer so setDeleted
            // can still reach the writer after `writer` owns it.
            auto made = std::make_unique<TextExportWriter>(request.format == ExportFormat::Csv
                                                               ? TextExportWriter::Form::Csv
                                                               : TextExportWriter::Form::JsonLines,
                                                           staged.path());
            text = made.get();
            writer = std::move(made);
            break;
        }
        case ExportFormat::Sqlite:
        case ExportFormat::Postgres:
            // Only database targets get indexes; the fallthrough then shares writer creation with
            // Xlsx.
            shape.indexes = exportIndexes(h, shape.columns, result.warnings);
            [[fallthrough]];
        case ExportFormat::Xlsx:
            // Writers are chosen by name: the suffix "sql" is asked for as "postgres", and the
            // other suffixes pass unchanged.
            writer = makeExportWriter(suffix(request.format) == QLatin1String("sql")
                                          ? "postgres"
                                          : suffix(request.format).toStdString(),
                                      staged.path());
    }
    // The callback captures `result` by reference; it runs only while the writer exists inside
    // this call.
    writer->warn = [&](std::int64_t recno, const std::string& column, const std::string& what) {
        result.warnings << Texts::text("frmExport", "valueWarning")
                               .arg(recno)
                               .arg(QString::fromStdString(column), QString::fromStdString(what));
    };
    writer->begin(shape);
    // A whole-table export walks record numbers 1..recordCount; otherwise the request's list is
    // written in its own order, so records {7, 3} write record 7 and then record 3.
    const std::int64_t total =
        request.wholeTable ? h.recordCount() : static_cast<std::int64_t>(request.records.size());
    // The buffer is one byte longer than the record length and starts filled with blanks.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(h.recordLength()) + 1, ' ');
    std::vector<ExportValue> values;
    for (std::int64_t i = 0; i < total; ++i) {
        const std::int64_t record =
            request.wholeTable ? i + 1 : request.records[static_cast<std::size_t>(i)];
        // Read as the file holds it, past the window's own position and buffers.
        if (h.readRecordRun(record, 1, buffer.data()) == 1) {
            // The deletion flag and the reader's values are taken while this scope holds the
            // buffer that was just read.
            XBRecordAreaScope scope(h, buffer);
            const bool deleted = h.xbDelFlag();
            // Deleted records are skipped only in a whole-table export without includeDeleted;
            // records picked by list are written even when deleted. A record that readRecordRun
            // does not return is passed over and not counted.
            if (!(request.wholeTable && deleted && !request.includeDeleted)) {
                reader.read(values);
                if (text) text->setDeleted(deleted);
                writer->row(record, values);
                ++result.rows;
            }
        }
        // Progress is reported every 256 records, when i + 1 is a multiple of 256 (after 256, 512,
        // ...); a false answer stops the export before anything is committed.
        if (progress && ((i + 1) & 255) == 0 && !progress(i + 1, total))
            throw TableSource::Cancelled{};
    }
    // The last chance to stop: nothing is under the user's name until the rename.
    if (progress && !progress(total, total)) throw TableSource::Cancelled{};
    // finish followed by reset closes the output before the staged file is renamed into place.
    writer->finish();
    writer.reset();
    staged.commit();
    return result;
}

// Reads at most `rows` rows. Each row is padded to the column count, and a missing cell gives an
// empty string and false in `present`.
ImportPreview TableExchange::preview(const ImportRequest& request, std::size_t rows) {
    ImportOptions options;
    options.format = request.format;
    options.delimiter = request.delimiter;
    std::vector<std::string> columns;
    std::vector<std::vector<ImportCell>> first;
    TableImport::preview(localPath(request.input), options, columns, first, rows);
    ImportPreview out;
    for (const std::string& c : columns) out.columns << QString::fromStdString(c);
    for (const std::vector<ImportCell>& row : first) {
        QStringList cells;
        std::vector<bool> present;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const bool has = i < row.size() && row[i].present;
            cells << (has ? QString::fromStdString(row[i].text) : QString());
            present.push_back(has);
        }
        out.rows.push_back(cells);
        out.present.push_back(std::move(present));
    }
    return out;
}

std::int64_t TableExchange::importRows(
    TableSource& source, const ImportRequest& request,
    const std::function<bool(int, std::int64_t, std::int64_t)>& progress) {
    XBO_dBHandler& h = source.handler();
    const QStringList names = fieldNames(source);
    ImportOptions options;
    options.format = request.format;
    options.delimiter = request.delimiter;
    options.progress = progress;
    // A field found among the table's names is passed in its stored byte form; an unknown
    // non-empty name passes as typed, and an empty one stays empty, which leaves the column out.
    for (const auto& [column, field] : request.map) {
        // The field as the table names it, in its own code page.
        std::string stored;
        const qsizetype at = names.indexOf(field);
        if (at >= 0)
            stored = h.fields()[static_cast<std::size_t>(at)].name;
        else if (!field.isEmpty())
            stored = field.toStdString();
        options.map.emplace_back(column.toStdString(), stored);
    }
    // The import appends through the window's own handler, and run's return is the number of
    // records added.
    TableImport import(h, *source.page_, std::move(options));
    return import.run(localPath(request.input));
}

}  // namespace voltari::app
