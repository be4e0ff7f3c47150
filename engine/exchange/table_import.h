// Appends the rows of a CSV or JSON Lines file to a table, all or nothing: a first pass reads
// every row and converts every value into a record image as `put` would (nothing written), so
// that the first value the table cannot take stops the import with its row, column and reason
// before a byte changes; a second pass appends the rows through the handler, under the append
// lock, keeping every open index current. Should the second pass fail (a full disk, a cancel),
// its records are taken back before the append lock goes (XBAppendUndo): the files are as they
// were, and what other programs changed meanwhile in existing records stays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/type_inference.h"
#include "storage/codepage.h"
#include "table/handler.h"

namespace voltari {

enum class ImportFormat { Csv, JsonLines };

struct ImportOptions {
    ImportFormat format = ImportFormat::Csv;
    char delimiter = ',';
    // COLUMN=FIELD pairs; columns not named map to the field of their own name (any case).
    // An empty FIELD leaves the column out.
    std::vector<std::pair<std::string, std::string>> map;
    // Called now and then with the pass (1 checking, 2 appending), the rows done and, in the
    // second pass, the rows in all; returning false cancels (nothing is kept then).
    std::function<bool(int pass, std::int64_t rows, std::int64_t total)> progress;
    // Rows appended per batch (XBAppendBatch); 0 for its own bound.
    std::size_t batchRows = 0;
};

// A cell of an input row: absent from the row, null (blank), or text as `put` takes it.
struct ImportCell {
    bool present = false;
    std::string text;
};

class TableImport {
  public:
    TableImport(XBO_dBHandler& table, const CodePage& page, ImportOptions options);
    // Imports the file; the number of records added. ExchangeError (with row and column) for a
    // value the table cannot take or input that does not parse; the table is then unchanged.
    std::int64_t run(const std::string& input);
    // The fields of a new table that holds every row of the file (TypeInference).
    // `dateTimes`: the table can hold date-time fields.
    static std::vector<InferredField> infer(const std::string& input, const ImportOptions& options,
                                            bool dateTimes = false);
    // The header columns of a file and its first rows (up to `rows`), for a preview.
    static void preview(const std::string& input, const ImportOptions& options,
                        std::vector<std::string>& columns,
                        std::vector<std::vector<ImportCell>>& firstRows, std::size_t rows);

  private:
    struct Column {
        std::string name;
        int field = 0;  // 0: not stored (_recno, _deleted)
        bool deleted = false;
    };
    class Source;
    int columnFor(const std::string& name);
    // Puts a row into RecordArea; `write` also writes memos.
    void fill(const std::vector<ImportCell>& cells, std::int64_t row, bool write);
    std::int64_t pass(const std::string& input, int number, std::int64_t total);

    XBO_dBHandler& table_;
    const CodePage& page_;
    ImportOptions options_;
    std::vector<Column> columns_;
};

}  // namespace voltari
