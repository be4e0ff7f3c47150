/*
 * Imports CSV or JSON Lines into a table in two passes over the same input. Source turns the input
 * into rows of cells indexed by import column. columnFor binds each column name to a table field
 * once, so the columns fixed in the first pass are reused in the second. The first pass runs every
 * row through fill without writing and counts the rows. The second, under the append lock and with
 * an undo record, appends the records, and any failure takes them back. infer and preview read a
 * Source without a table.
 */
#include "exchange/table_import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <unordered_map>

#include "exchange/csv_reader.h"
#include "exchange/exchange_error.h"
#include "exchange/field_input.h"
#include "exchange/jsonl_reader.h"
#include "storage/globals.h"
#include "storage/lock_holder.h"
#include "table/append_batch.h"
#include "table/append_undo.h"

namespace voltari {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The rows of the input, cells in the order of the import's columns.
class TableImport::Source {
  public:
    Source(const std::string& input, const ImportOptions& options) : in_(input, std::ios::binary) {
        if (!in_) throw ExchangeError("cannot read " + input + ": " + std::strerror(errno));
        std::error_code ec;
        // Input that is not a regular file, such as a pipe, may block on its next row; wouldWait
        // uses this.
        mayWait_ = !std::filesystem::is_regular_file(input, ec);
        if (options.format == ImportFormat::Csv) {
            csv_ = std::make_unique<CsvReader>(in_, options.delimiter);
            // The first CSV row is the header; empty input leaves no header.
            if (!csv_->next(header_)) header_.clear();
        } else {
            json_ = std::make_unique<JsonLinesReader>(in_);
        }
    }
    const std::vector<std::string>& header() const { return header_; }
    std::int64_t line() const { return csv_ ? csv_->line() : json_->line(); }
    // The next row may have to wait for its writer (a pipe): nothing of it is read yet.
    bool wouldWait() { return mayWait_ && in_.rdbuf()->in_avail() <= 0; }

    // The next row; `column` turns a name into the import's column number.
    template <class ColumnFor>
    bool next(std::vector<ImportCell>& cells, std::size_t columns, ColumnFor&& column) {
        // Cells keep their slots between rows, and clearing them makes a column absent from this
        // row read as not present.
        for (ImportCell& c : cells) {
            c.present = false;
            c.text.clear();
        }
        if (csv_) {
            if (!csv_->next(row_)) return false;
            // Each CSV row must have as many cells as the header. Four cells under a five-name
            // header stop the import, naming the line.
            if (row_.size() != header_.size())
                throw ExchangeError("CSV line " + std::to_string(csv_->line()) + ": " +
                                    std::to_string(row_.size()) + " cells where the header has " +
                                    std::to_string(header_.size()));
            // Header names go through column once, on the first data row, so an unknown name fails
            // only when a row exists.
            if (headerColumns_.empty())
                for (const std::string& h : header_) headerColumns_.push_back(column(h));
            for (std::size_t at : headerColumns_) columns = std::max(columns, at + 1);
            cells.resize(std::max(cells.size(), columns));
            for (std::size_t i = 0; i < row_.size(); ++i) {
                ImportCell& c = cells[headerColumns_[i]];
                c.present = true;
                c.text.swap(row_[i]);
            }
            return true;
        }
        if (!json_->next(members_)) return false;
        for (JsonMember& m : members_) {
            const std::size_t at = column(m.name);
            if (cells.size() <= at) cells.resize(at + 1);
            ImportCell& c = cells[at];
            c.present = true;
            switch (m.kind) {
                // A JSON null is present with empty text. true and false become T and F, which the
                // _DELETED check accepts.
                case JsonMember::Kind::Null:
                    break;
                case JsonMember::Kind::True:
                    c.text = "T";
                    break;
                case JsonMember::Kind::False:
                    c.text = "F";
                    break;
                default:
                    c.text.swap(m.text);
            }
        }
        return true;
    }

  private:
    std::ifstream in_;
    bool mayWait_ = false;
    std::unique_ptr<CsvReader> csv_;
    std::unique_ptr<JsonLinesReader> json_;
    std::vector<std::string> header_;
    std::vector<std::size_t> headerColumns_;
    std::vector<std::string> row_;
    std::vector<JsonMember> members_;
};

TableImport::TableImport(XBO_dBHandler& table, const CodePage& page, ImportOptions options)
    : table_(table), page_(page), options_(std::move(options)) {
    // An empty field in --map drops the column. Any other must name a field, since xbFieldNo gives
    // 0 for none.
    for (const auto& [column, field] : options_.map)
        if (!field.empty() && table_.xbFieldNo(field) == 0)
            throw ExchangeError("--map " + column + "=" + field + ": the table has no field " +
                                field);
}

// The lookup by exact name comes first, so each distinct name is resolved once and keeps its
// number for later rows and the second pass.
int TableImport::columnFor(const std::string& name) {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return static_cast<int>(i);
    Column c{name, 0, false};
    const std::string key = upper(name);
    bool mapped = false;
    // Map keys match case-insensitively, and when several match, the last one wins.
    for (const auto& [column, field] : options_.map) {
        if (upper(column) != key) continue;
        c.field = field.empty() ? 0 : table_.xbFieldNo(field);
        mapped = true;
    }
    if (!mapped) {
        // _RECNO maps to no field, so its cells are read and ignored. _DELETED marks the column
        // whose cells set the deletion mark.
        if (key == "_RECNO") {
        } else if (key == "_DELETED") {
            c.deleted = true;
        } else if ((c.field = table_.xbFieldNo(name)) == 0) {
            throw ExchangeError("the column " + name +
                                " names no field of the table; --map COLUMN=FIELD maps it");
        }
    }
    // Two columns may not fill the same field. Field numbers are 1-based, hence the -1 into
    // fields().
    for (const Column& other : columns_)
        if (c.field != 0 && other.field == c.field)
            throw ExchangeError("the columns " + other.name + " and " + name +
                                " both go to the field " + table_.fields()[c.field - 1].name);
    columns_.push_back(std::move(c));
    return static_cast<int>(columns_.size() - 1);
}

void TableImport::fill(const std::vector<ImportCell>& cells, std::int64_t row, bool write) {
    FieldInput input(table_, page_);
    // Each row starts from a blank record, so a field without a present cell keeps its blank
    // value.
    input.blankRecord();
    for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
        const Column& col = columns_[i];
        if (!cells[i].present || col.field == 0) continue;
        const XBR_DBFField& f = table_.fields()[col.field - 1];
        auto stop = [&](const std::string& reason) {
            throw ExchangeError("row " + std::to_string(row) + ", column " + col.name + ": " +
                                reason);
        };
        try {
            // A warning from put counts as an error and is reported with the row and column, like
            // a thrown one.
            const std::string warning = input.put(f, cells[i].text, write);
            if (!warning.empty()) stop(warning);
        } catch (const FieldInputError& e) {
            stop(e.reason);
        } catch (const EXbaseException& e) {
            stop(e.what());
        }
    }
}

std::int64_t TableImport::pass(const std::string& input, int number, std::int64_t total) {
    Source source(input, options_);
    auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(columnFor(name));
    };
    std::vector<ImportCell> cells;
    std::int64_t rows = 0;
    std::optional<XBAppendBatch> batch;
    // Only the writing pass uses a batch, and only when XBAppendBatch::suits accepts the table;
    // otherwise each record is appended alone.
    if (number == 2 && XBAppendBatch::suits(table_)) batch.emplace(table_, options_.batchRows);
    while (source.next(cells, columns_.size(), column)) {
        ++rows;
        bool deleted = false;
        for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i)
            if (columns_[i].deleted && cells[i].present) {
                const std::string& t = cells[i].text;
                // T or true deletes the record, while empty, F or false keeps it. Any other text
                // stops the import.
                if (t == "T" || t == "true")
                    deleted = true;
                else if (!(t.empty() || t == "F" || t == "false"))
                    throw ExchangeError("row " + std::to_string(rows) + ", column " +
                                        columns_[i].name + ": _deleted is true or false");
            }
        fill(cells, rows, number == 2);
        if (number == 2 && batch) {
            batch->add(deleted);
            // Other programs see the rows so far before this one waits for more input.
            if (batch->full() || source.wouldWait()) batch->commit();
        } else if (number == 2) {
            // An append always writes a live record; the mark follows as a change of it.
            table_.xbAppend();
            if (deleted) table_.xbDeleteRec();
        }
        // Progress is reported every 1024 rows, at 1024, 2048 and so on. total is 0 in the first
        // pass and the first pass's count in the second, and a false return cancels.
        if (options_.progress && (rows & 1023) == 0 && !options_.progress(number, rows, total))
            throw ExchangeError("the import was cancelled");
    }
    // Commits the rows of a batch that was not yet full when the input ended.
    if (batch) batch->commit();
    return rows;
}

std::int64_t TableImport::run(const std::string& input) {
    // Its batches write records past the append path that numbers them: the values would
    // repeat the counter's, and the counter would stay behind.
    if (!table_.autoIncrementFields().empty())
        throw ExchangeError("Table " + table_.fileName() +
                            " has auto-increment fields, which an import cannot number yet; "
                            "the table was not changed");
    const std::int64_t rows = pass(input, 1, 0);
    // An empty input changes nothing and takes no lock.
    if (rows == 0) return 0;
    XBLockHolder<XBAppendLock> lock(XBAppendLock{&table_});
    if (!lock) xbError(_xbErrLockFailed, {table_.fileName()});
    // The header is read only once the append lock is held, so the appends start from the record
    // count current under the lock.
    table_.xbHdrRead();
    XBAppendUndo undo(table_);
    try {
        pass(input, 2, rows);
        table_.xbFlush();
    } catch (const std::exception& failure) {
        // The original failure is rethrown after the records are taken back; if taking them back
        // also fails, both reasons are given.
        try {
            undo.takeBack();
        } catch (const std::exception& e) {
            throw ExchangeError(std::string(failure.what()) +
                                "; the records added so far could not be taken back: " + e.what());
        }
        throw;
    }
    undo.commit();
    return rows;
}

std::vector<InferredField> TableImport::infer(const std::string& input,
                                              const ImportOptions& options, bool dateTimes) {
    Source source(input, options);
    std::vector<std::string> columns = source.header();
    auto column = [&](const std::string& name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        columns.push_back(name);
        return columns.size() - 1;
    };
    TypeInference inference(dateTimes);
    std::vector<ImportCell> cells;
    while (source.next(cells, columns.size(), column))
        for (std::size_t i = 0; i < cells.size(); ++i)
            inference.add(i, columns[i], cells[i].present ? cells[i].text : std::string());
    // Adds an empty value for each column so that columns named only in the header reach the
    // inference even when no row follows.
    for (std::size_t i = 0; i < columns.size(); ++i) inference.add(i, columns[i], "");
    std::vector<InferredField> fields;
    for (InferredField& f : inference.fields()) {
        const std::string key = upper(f.column);
        // _RECNO and _DELETED are import controls, not fields to create.
        if (key != "_RECNO" && key != "_DELETED") fields.push_back(std::move(f));
    }
    return fields;
}

void TableImport::preview(const std::string& input, const ImportOptions& options,
                          std::vector<std::string>& columns,
                          std::vector<std::vector<ImportCell>>& firstRows, std::size_t rows) {
    Source source(input, options);
    columns = source.header();
    auto column = [&](const std::string& name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return i;
        columns.push_back(name);
        return columns.size() - 1;
    };
    firstRows.clear();
    std::vector<ImportCell> cells;
    // Each kept row is a copy of cells, which grows as new JSON names appear, so earlier rows can
    // be shorter than later ones.
    while (firstRows.size() < rows && source.next(cells, columns.size(), column))
        firstRows.push_back(cells);
}

}  // namespace voltari
