// Data in and out: export (a SQLite file, a PostgreSQL script, an Excel workbook, or the dump
// formats into a file) and import (CSV or JSON Lines appended to a table, all or nothing).
// An export is written under a scratch name beside its target and renamed into place when
// whole; an import checks every row before it appends the first.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "command.h"
#include "exchange/exchange_error.h"
#include "exchange/export_writer.h"
#include "exchange/staged_file.h"
#include "exchange/table_import.h"
#include "output.h"
#include "record_printer.h"
#include "storage/constants.h"
#include "storage/dbf_build.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "storage/vfp_build.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Runs a command, turning the exchange's own failures into the command's failure.
template <class Run>
int guarded(Run&& run) {
    // Only ExchangeError is turned into a Failure, with its message kept; UsageError, Failure and
    // engine errors pass through unchanged, and on success the command's exit status is returned
    // as is.
    try {
        return run();
    } catch (const ExchangeError& e) {
        throw Failure{e.what()};
    }
}

// Progress of a pass over `total` records on a terminal.
class Progress {
  public:
    // The callback comes from progressLine(); when it is empty, every later call is skipped, so a
    // pass without a progress line costs one test per record.
    explicit Progress(std::int64_t total) : line_(progressLine()) {
        if (line_) line_(ProgressBegin, ProgressCopy, total);
    }
    // Ending the line in the destructor closes it on every way out of the pass, including an
    // exception thrown in the middle of it.
    ~Progress() {
        if (line_) line_(ProgressEnd, 0, 0);
    }
    void step(std::int64_t done) {
        // Only every 1024th record is reported: done & 1023 is zero for 1024, 2048 and so on, so
        // done = 1500 prints nothing and done = 2048 does.
        if (line_ && (done & 1023) == 0) line_(ProgressCopy, done, 0);
    }

  private:
    std::function<void(int, std::int64_t, std::int64_t)> line_;
};

// The indexes the target gets; the others are named in a warning.
std::vector<ExportIndex> exportIndexes(XBO_dBHandler& table, const std::vector<ExportColumn>& cols,
                                       int& warnings) {
    // voltari::exportIndexes fills leftOut with the indexes it cannot carry over; each one becomes
    // one warning line and one count in warnings, which later turns the exit status into
    // kExitWarnings.
    std::vector<LeftOutIndex> leftOut;
    std::vector<ExportIndex> out = voltari::exportIndexes(table, cols, leftOut);
    for (const LeftOutIndex& i : leftOut) {
        std::cerr << "voltari-cli export: warning: the index " << i.name << " (key " << i.key
                  << (i.forExpr.empty() ? "" : " FOR " + i.forExpr)
                  << ") has no counterpart in the target; it is left out\n";
        ++warnings;
    }
    return out;
}

// The order is set first (the named indexes, else physical order), deleted records are kept unless
// --no-deleted, and the filter is set and then switched on; only then does ReadTop land on the
// first record that order and filter keep, and callers loop while OnRecord.
void positionAtStart(XBO_dBHandler& table, const ParsedArgs& parsed) {
    if (!openIndexes(table, parsed)) table.xbSetTagTo("");
    table.UseDeleted = !parsed.has("no-deleted");
    if (parsed.has("filter")) {
        table.xbSetFilterExpr(expressionText(table, parsed, parsed.value("filter")), false, true);
        table.xbSetFilterActive(true);
    }
    table.xbGetRec(ReadTop);
}

int runExport(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(
        args, {"to", "name", "index", "tag", "filter", "fields", "codepage", "password-file"},
        {"no-deleted", "overwrite"});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE OUTPUT"};
    if (parsed.has("tag") && !parsed.has("index")) throw UsageError{"--tag needs --index"};
    const std::string to = parsed.value("to");
    // csv and jsonl go through RecordPrinter, as dump prints them; sqlite, postgres and xlsx go
    // through an ExportWriter.
    const bool dumpFormat = to == "csv" || to == "jsonl";
    if (!dumpFormat && to != "sqlite" && to != "postgres" && to != "xlsx")
        throw UsageError{"--to is sqlite, postgres, xlsx, csv or jsonl"};
    if (parsed.has("name") && dumpFormat)
        throw UsageError{"--name names a table in SQL or a sheet"};
    return guarded([&] {
        auto table = openTableForReading(parsed.positional[0], parsed);
        // warnings gathers the open warnings, file problems, left-out indexes and every value
        // warning from the printer or writer; any of them makes the exit status kExitWarnings,
        // though the output is still committed.
        int warnings = static_cast<int>(reportOpenWarnings(*table));
        for (const std::string& p : tableFileProblems(*table)) {
            std::cerr << "voltari-cli: warning: " << p << "\n";
            ++warnings;
        }
        const std::string& output = parsed.positional[1];
        // equivalent is only asked once the output exists; writing over the table itself would
        // destroy the records being read.
        if (std::filesystem::exists(output) &&
            std::filesystem::equivalent(output, table->fileName()))
            throw Failure{"the output " + output + " is the table itself"};
        // Every write goes to staged.path(); the target name appears only at commit(), so a
        // failure before that leaves no output at the target.
        StagedFile staged(output, parsed.has("overwrite"));
        // The total is the table's record count, so with a filter or --no-deleted the line may end
        // short of it.
        Progress progress(table->recordCount());
        std::int64_t done = 0;
        if (dumpFormat) {
            // A copy of the options with --format set from --to, so the printer picks csv or jsonl
            // as dump would with --format.
            ParsedArgs dumpArgs = parsed;
            dumpArgs.options.emplace_back("format", to);
            // The unique_ptr closes the file when an exception leaves this block; on success it is
            // released at the end so fclose's own result can be checked.
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
                std::fopen(staged.path().c_str(), "wb"), &std::fclose);
            if (!file) throw Failure{"cannot write " + output + ": " + std::strerror(errno)};
            auto write = [&](const char* data, std::size_t size) {
                if (std::fwrite(data, 1, size, file.get()) != size)
                    throw Failure{"cannot write " + output + ": " + std::strerror(errno)};
            };
            RecordPrinter printer(*table, dumpArgs, write);
            printer.setCommand("export");
            positionAtStart(*table, parsed);
            for (; table->OnRecord; table->xbGetRec(ReadNext)) {
                printer.print(table->currentRecord());
                progress.step(++done);
            }
            printer.flush();
            warnings += static_cast<int>(printer.warnings());
            // Buffered bytes reach the disk only at close, so a full disk may show up here rather
            // than in fwrite.
            if (std::fclose(file.release()) != 0)
                throw Failure{"cannot write " + output + ": " + std::strerror(errno)};
        } else {
            ExportReader reader(*table, tableCodePage(*table, parsed),
                                chosenFields(*table, parsed));
            // A memo file that is missing or held by another program fails before any row.
            if (table->hasMemo()) table->xbMemoObject();
            ExportShape shape;
            // Without --name the table and sheet are named after the file's stem:
            // /data/CUSTOMER.DBF gives CUSTOMER.
            shape.name = parsed.has("name")
                             ? parsed.value("name")
                             : std::filesystem::path(table->fileName()).stem().string();
            shape.columns = reader.columns();
            positionAtStart(*table, parsed);
            // The indexes are listed after positionAtStart, which opens the --index files, so
            // those are among the ones considered.
            shape.indexes = exportIndexes(*table, shape.columns, warnings);
            auto writer = makeExportWriter(to, staged.path());
            // A value the target cannot take is counted and reported with its record and column;
            // the export goes on with the next value.
            writer->warn = [&](std::int64_t recno, const std::string& column,
                               const std::string& what) {
                ++warnings;
                std::cerr << "voltari-cli export: record " << recno << ", field " << column << ": "
                          << what << "\n";
            };
            // begin() gets the shape before any row and finish() follows the last; values is
            // reused for each row.
            writer->begin(shape);
            std::vector<ExportValue> values;
            for (; table->OnRecord; table->xbGetRec(ReadNext)) {
                reader.read(values);
                writer->row(table->currentRecord(), values);
                progress.step(++done);
            }
            writer->finish();
        }
        // Reached only after every row is written and the file closed; any exception before it
        // leaves the target untouched.
        staged.commit();
        return warnings > 0 ? kExitWarnings : kExitOk;
    });
}

// Makes TABLE (which must not exist) with the fields inferred from the input; the map of
// column to field for the import that follows.
std::vector<std::pair<std::string, std::string>> createFromInput(const std::string& path,
                                                                 const std::string& kind,
                                                                 const std::string& input,
                                                                 const ImportOptions& options,
                                                                 std::vector<std::string>& made) {
    char type;
    if (kind == "dbase3")
        type = '3';
    else if (kind == "dbase4")
        type = '4';
    else if (kind == "foxpro")
        type = 'F';
    else if (kind == "vfp")
        type = 'V';
    else
        throw UsageError{"--create is dbase3, dbase4, foxpro or vfp"};
    // An existing table is refused, so --create never writes over one.
    if (std::filesystem::exists(path)) throw Failure{path + " exists; --create makes a new table"};
    const std::vector<InferredField> fields = TableImport::infer(input, options, type == 'V');
    if (fields.empty()) throw Failure{"the input has no columns to make fields of"};
    std::unique_ptr<XBO_DiskFile> file;
    // The VFP builder takes each memo field with a width of 4, whatever length was inferred.
    if (type == 'V') {
        // Memos hold binary block numbers here; blank cells stay blank, as in other kinds.
        XBO_VFPBuild builder(path);
        for (const InferredField& f : fields)
            builder.InsertVfpField(f.name, f.type, f.type == 'M' ? 4 : f.length, f.decimals, 0);
        builder.Complete();
        file = builder.ReleaseFile();
    } else {
        // The callback is asked with a 1-based index; past the last field it clears the name,
        // which ends the list: with 3 inferred fields, index 4 gives an empty name.
        file = xbCreateDBFEx(
            path, type, [&](int index, std::string& name, char& t, int& length, int& decimals) {
                if (index > static_cast<int>(fields.size())) {
                    name.clear();
                    return true;
                }
                const InferredField& f = fields[index - 1];
                name = f.name;
                t = f.type;
                length = f.length;
                decimals = f.decimals;
                return true;
            });
    }
    if (!file) throw Failure{"cannot create " + path};
    // The new file is closed here; the import opens it again through openTableForWriting.
    file->xbCloseFile();
    // Each file made is recorded so that a failed import removes it again.
    made.push_back(path);
    std::vector<std::pair<std::string, std::string>> map;
    bool memo = false;
    for (const InferredField& f : fields) {
        map.emplace_back(f.column, f.name);
        memo = memo || f.type == 'M';
    }
    // The memo file is listed only when a memo field was inferred: .FPT for foxpro and vfp, .DBT
    // for dBASE.
    if (memo) made.push_back(memoFileName(path, type == 'F' || type == 'V' ? ".FPT" : ".DBT"));
    // Each pair is column then field name, the same shape --map gives.
    return map;
}

int runImport(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(
        args, {"from", "map", "delimiter", "codepage", "index", "create", "password-file"}, {});
    if (parsed.positional.size() != 2) throw UsageError{"expects TABLE INPUT"};
    ImportOptions options;
    const std::string from = parsed.value("from");
    if (from == "csv")
        options.format = ImportFormat::Csv;
    else if (from == "jsonl")
        options.format = ImportFormat::JsonLines;
    else
        throw UsageError{"--from is csv or jsonl"};
    // A tab is written as \t or tab; any other single character serves, except a quote, a newline
    // or a carriage return.
    if (parsed.has("delimiter")) {
        const std::string d = parsed.value("delimiter");
        if (d == "\\t" || d == "tab")
            options.delimiter = '\t';
        else if (d.size() == 1 && d != "\"" && d != "\n" && d != "\r")
            options.delimiter = d[0];
        else
            throw UsageError{"--delimiter is one character (\\t or tab for a tab)"};
        if (options.format != ImportFormat::Csv) throw UsageError{"--delimiter is for CSV"};
    }
    // --map may repeat; it is split at its first '=', so "a=b=c" maps column a to field b=c, and
    // an empty side on either is refused.
    for (const std::string& m : parsed.values("map")) {
        const auto eq = m.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == m.size())
            throw UsageError{"--map is COLUMN=FIELD, got " + m};
        options.map.emplace_back(m.substr(0, eq), m.substr(eq + 1));
    }
    const std::string& input = parsed.positional[1];
    return guarded([&] {
        std::vector<std::string> made;
        std::string tablePath = parsed.positional[0];
        if (parsed.has("create")) {
            // --create makes its own map from the inferred fields, which would take the place of
            // any given one.
            if (!options.map.empty()) throw UsageError{"--map and --create do not go together"};
            tablePath = tableFileName(tablePath);
            options.map = createFromInput(tablePath, parsed.value("create"), input, options, made);
        }
        // A table made here goes again when the import fails: all or nothing.
        struct Unmake {
            std::vector<std::string>& files;
            bool keep = false;
            ~Unmake() {
                if (keep) return;
                std::error_code ec;
                for (const std::string& f : files) std::filesystem::remove(f, ec);
            }
        } unmake{made};
        auto table = openTableForWriting(tablePath, parsed);
        openIndexes(*table, parsed);
        int warnings = static_cast<int>(reportOpenWarnings(*table));
        std::int64_t added = 0;
        {
            // A progress line while appending, on a terminal.
            std::unique_ptr<Progress> progress;
            // Only pass 2 shows a line; the Progress is made on that pass's first call, with the
            // total it reports.
            options.progress = [&](int pass, std::int64_t rows, std::int64_t total) {
                if (pass != 2) return true;
                if (!progress) progress = std::make_unique<Progress>(total);
                progress->step(rows);
                return true;
            };
            // The import and its Progress live in this block, so the progress line is ended before
            // the count is printed.
            TableImport import(*table, tableCodePage(*table, parsed), options);
            added = import.run(input);
        }
        // Set only once run() has returned without throwing, so the made files stay.
        unmake.keep = true;
        std::cout << added << "\n";
        return warnings > 0 ? kExitWarnings : kExitOk;
    });
}

RegisterCommand importCommand{
    {"import",
     "import TABLE INPUT --from csv|jsonl [--map COLUMN=FIELD]... [--delimiter C] "
     "[--codepage NAME] [--index FILE]... [--create dbase3|dbase4|foxpro|vfp] [--password-file "
     "FILE]",
     "Appends every row of a CSV file (with a header row) or of JSON Lines objects, all or "
     "nothing: the first value the table cannot take stops it with its row and column, and the "
     "table, memo and indexes stay as they were. Prints the number of records added.",
     runImport}};

RegisterCommand exportCommand{
    {"export",
     "export TABLE OUTPUT --to sqlite|postgres|xlsx|csv|jsonl [--name NAME] [--index FILE "
     "[--tag NAME]] [--filter EXPR] [--no-deleted] [--fields A,B,...] [--codepage NAME] "
     "[--overwrite] [--password-file FILE]",
     "Writes the records, in physical or index order, into a SQLite file, a SQL script for "
     "psql, an Excel workbook, or a CSV or JSON Lines file; nothing is left behind when it "
     "fails.",
     runExport}};

}  // namespace
}  // namespace voltari::cli
