// voltari-cli export and import: every fixture table exported to each format reads back equal
// (through the SQLite library, a PostgreSQL server started here, and openpyxl), the dump
// formats equal what dump writes, dump -> import -> dump keeps the records, and an import
// that meets a bad value leaves the table, memo and index byte for byte as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/table_import.h"
#include "mini_json.h"
#include "storage/codepage.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;
using test::parseJson;
using test::readFile;
using test::runCli;
using test::runCommand;
using test::TempDir;

// Table names only; copyFixture picks up every non-JSON file that starts with the name (table,
// memo, indexes).
const char* const kFixtures[] = {"ledger", "names_ru", "staff", "stock"};

std::string fixtureDir() {
    return "/work/shared/fixtures/harbour";
}

// Copies a fixture table with its memo and index files into `dir`; the table's path.
std::string copyFixture(const TempDir& dir, const std::string& name) {
    // Matching is by name prefix, so "stock" copies stock.dbf, stock.cdx and stock.fpt. copy_file
    // with default options throws if the destination already exists.
    for (const auto& e : fs::directory_iterator(fixtureDir())) {
        const std::string file = e.path().filename().string();
        if (file.rfind(name, 0) == 0 && e.path().extension() != ".json")
            fs::copy_file(e.path(), dir.path() / file);
    }
    return dir.file(name + ".dbf");
}

// One JSON value per non-empty line, the shape of dump's default output and of the helper scripts
// below.
std::vector<JsonValue> jsonLines(const std::string& text) {
    std::vector<JsonValue> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(parseJson(line));
    return out;
}

struct FieldInfo {
    std::string name;
    std::string type;
    int decimals = 0;
};

// Field names, types and decimals come from the JSON that "info" prints. The function expects a
// zero exit but returns whatever it parsed.
std::vector<FieldInfo> fieldsOf(const std::string& table) {
    std::string out, err;
    EXPECT_EQ(runCli({"info", table}, &out, &err), 0) << err;
    std::vector<FieldInfo> fields;
    const JsonValue info = parseJson(out);
    for (const JsonValue& f : info["fields"].items)
        fields.push_back({f["name"].text, f["type"].text, static_cast<int>(f["decimals"].number)});
    return fields;
}

// Exit statuses 0 and 4 both count as a usable dump; anything else fails the test but still
// returns the output.
std::string dumpOf(const std::vector<std::string>& args) {
    std::string out, err;
    const int status = runCli(args, &out, &err);
    EXPECT_TRUE(status == 0 || status == 4) << err;
    return out;
}

// Relative tolerance, but never tighter than 1e-9 absolute: for a = 70000.25 the allowed
// difference is about 7e-5, for a = 0.5 it is 1e-9.
bool sameNumber(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// A value read back from a target, in the terms the dump's JSON uses.
struct Cell {
    // Kind tells which of the other members is meaningful; a default Cell is Null.
    enum Kind { Null, Number, Text, Bool } kind = Null;
    double number = 0;
    std::string text;
    bool boolean = false;
};

// Whether `cell` holds what the dump wrote as `want` for a field of `type`.
::testing::AssertionResult sameValue(const JsonValue& want, const Cell& cell,
                                     const std::string& type) {
    // Builds a failure that names the field type and what came back, for the message printed by
    // expectRowsEqual.
    auto fail = [&](const std::string& got) {
        return ::testing::AssertionFailure() << "type " << type << ": got " << got;
    };
    switch (want.kind) {
        case JsonValue::Null:
            return cell.kind == Cell::Null ? ::testing::AssertionSuccess() : fail(cell.text);
        case JsonValue::Bool:
            if (cell.kind == Cell::Bool && cell.boolean == want.boolean)
                return ::testing::AssertionSuccess();
            // SQLite has no boolean storage class, so a logical comes back as the integer 1 or 0
            // and is accepted as such.
            if (cell.kind == Cell::Number && cell.number == (want.boolean ? 1 : 0))
                return ::testing::AssertionSuccess();
            return fail(cell.text);
        case JsonValue::Number:
            if (cell.kind == Cell::Number && sameNumber(cell.number, want.number))
                return ::testing::AssertionSuccess();
            return fail(cell.text + "/" + std::to_string(cell.number) + " for " +
                        std::to_string(want.number));
        case JsonValue::String:
            // An empty text may come back as an empty cell.
            if (want.text.empty() && cell.kind == Cell::Null) return ::testing::AssertionSuccess();
            if (cell.kind == Cell::Text && cell.text == want.text)
                return ::testing::AssertionSuccess();
            return fail("'" + cell.text + "' for '" + want.text + "'");
        // Arrays and objects in the dump have no Cell form and always fail.
        default:
            return fail("?");
    }
}

// Compares the rows read back with the dump of the same records, field by field.
void expectRowsEqual(const std::string& table, const std::vector<std::vector<Cell>>& rows,
                     const std::vector<JsonValue>& dump) {
    // Rows must hold one cell per field, in field order, and be in the same order as the dump
    // lines. The dump's _recno labels each failure.
    const std::vector<FieldInfo> fields = fieldsOf(table);
    ASSERT_EQ(rows.size(), dump.size()) << table;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), fields.size());
        for (std::size_t f = 0; f < fields.size(); ++f)
            EXPECT_TRUE(sameValue(dump[r][fields[f].name], rows[r][f], fields[f].type))
                << table << " record " << dump[r]["_recno"].number << " field " << fields[f].name;
    }
}

std::vector<std::vector<Cell>> readSqlite(const std::string& file, const std::string& table) {
    std::vector<std::vector<Cell>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // ORDER BY rowid reads rows in insertion order. The table name is double-quoted, so callers
    // pass it with any embedded quote doubled.
    const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // st is null if prepare failed; the loop is then skipped, and the failure has already been
    // reported above.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            Cell c;
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    c.kind = Cell::Number;
                    c.number = sqlite3_column_double(st, i);
                    break;
                case SQLITE_BLOB: {
                    // Binary memos come back as the bytes; the dump holds them in base64.
                    c.kind = Cell::Text;
                    // The cell holds the literal text "blob", not the bytes.
                    c.text = "blob";
                    break;
                }
                default:
                    c.kind = Cell::Text;
                    // SQLITE_TEXT: copied from the column as UTF-8 text.
                    c.text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            }
            row.push_back(c);
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> indexSql(const std::string& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Lists the SQL of every index in the file, sorted by index name.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type='index' ORDER BY name", -1,
                       &st, nullptr);
    std::vector<std::string> indexes;
    while (sqlite3_step(st) == SQLITE_ROW)
        indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return indexes;
}

TEST(CliExport, EveryFixtureToSqliteReadsBackEqual) {
    for (const char* name : kFixtures) {
        TempDir dir;
        const std::string table = copyFixture(dir, name);
        std::string out, err;
        const std::string target = dir.file("out.sqlite");
        // Exit status 4 is accepted alongside 0, as in dumpOf.
        const int status = runCli({"export", table, target, "--to", "sqlite"}, &out, &err);
        EXPECT_TRUE(status == 0 || status == 4) << err;
        ASSERT_TRUE(fs::exists(target)) << err;
        expectRowsEqual(table, readSqlite(target, name), jsonLines(dumpOf({"dump", table})));
        if (std::string(name) == "stock") {
            // The structural index's tags: UPPER(DESCR) an expression index, a FOR tag left out.
            const auto indexes = indexSql(target);
            // The stock index has 7 tags (one per stock.cdx.*.json fixture). The FOR tag INSTOCK
            // is left out and named on stderr, leaving 6 CREATE INDEX statements.
            EXPECT_EQ(indexes.size(), 6u);
            EXPECT_NE(std::find(indexes.begin(), indexes.end(),
                                "CREATE INDEX \"stock_UDESCR\" ON \"stock\" (upper(\"DESCR\"))"),
                      indexes.end());
            EXPECT_NE(err.find("INSTOCK"), std::string::npos) << err;
        }
    }
}

TEST(CliExport, SqliteKeepsTheIndexOrderAndMakesIndexesOfSimpleKeys) {
    TempDir dir;
    const std::string table = copyFixture(dir, "staff");
    const std::string ntx = dir.file("staff_surname.ntx");
    std::string out, err;
    const std::string target = dir.file("out.db");
    // The first --index sets the row order, and --no-deleted drops deleted records. The dump below
    // uses the same index and filter, so both sides list the same records in the same order.
    ASSERT_EQ(runCli({"export", table, target, "--to", "sqlite", "--index", ntx, "--index",
                      dir.file("staff_udept.ntx"), "--no-deleted", "--name", "people"},
                     &out, &err),
              0)
        << err;
    expectRowsEqual(table, readSqlite(target, "people"),
                    jsonLines(dumpOf({"dump", table, "--index", ntx, "--no-deleted"})));
    // Both keys are fields: both become indexes (UPPER of a field is seen in the stock export).
    const std::vector<std::string> indexes = indexSql(target);
    // Sorted by name, the SURNAME index comes before the DEPT one.
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_NE(indexes[0].find("ON \"people\" (\"SURNAME\")"), std::string::npos) << indexes[0];
    EXPECT_NE(indexes[1].find("ON \"people\" (\"DEPT\")"), std::string::npos) << indexes[1];
}

// Names and values that would change the statement were they spliced into SQL.
TEST(CliExport, HostileNamesAndValuesStayData) {
    // A field name with a double quote, a value that reads like SQL, a value with backslashes, and
    // a blank number, which dumps as null.
    TempDir dir;
    const std::string table = dir.file("t.dbf");
    test::DbfBuilder b;
    b.field("A\"B", 'C', 40).field("N", 'N', 5);
    // The text is 21 characters padded to the field's 40, then the 5-wide number "   12".
    b.record(std::string("x'); DROP TABLE t; --").append(40 - 21, ' ') + "   12");
    b.record(std::string("tab\\here\\.").append(40 - 11, ' ') + "     ");
    b.write(table);
    std::string out, err;
    ASSERT_EQ(runCli({"export", table, dir.file("t.db"), "--to", "sqlite", "--name",
                      "t\"; DROP TABLE x; --"},
                     &out, &err),
              0)
        << err;
    // The quote in the table name is doubled here because readSqlite wraps the name in quotes
    // itself.
    expectRowsEqual(table, readSqlite(dir.file("t.db"), "t\"\"; DROP TABLE x; --"),
                    jsonLines(dumpOf({"dump", table})));
    ASSERT_EQ(runCli({"export", table, dir.file("t.sql"), "--to", "postgres"}, &out, &err), 0)
        << err;
    const std::vector<std::uint8_t> sql = readFile(dir.file("t.sql"));
    const std::string script(sql.begin(), sql.end());
    // In the PostgreSQL script the identifier's quote is doubled. Data rows follow COPY's text
    // form: tab-separated, backslashes doubled, \N for null.
    EXPECT_NE(script.find("\"A\"\"B\" VARCHAR(40)"), std::string::npos) << script;
    EXPECT_NE(script.find("x'); DROP TABLE t; --\t12\n"), std::string::npos) << script;
    EXPECT_NE(script.find("tab\\\\here\\\\.\t\\N\n"), std::string::npos) << script;
}

TEST(CliExport, DumpFormatsEqualWhatDumpWrites) {
    for (const char* name : kFixtures) {
        // Both formats must match the dump's output byte for byte, not just parse the same.
        for (const std::string format : {"csv", "jsonl"}) {
            TempDir dir;
            const std::string table = copyFixture(dir, name);
            std::string out, err;
            const std::string target = dir.file("out." + format);
            const int status = runCli({"export", table, target, "--to", format}, &out, &err);
            EXPECT_TRUE(status == 0 || status == 4) << err;
            const std::vector<std::uint8_t> bytes = readFile(target);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                      dumpOf({"dump", table, "--format", format}))
                << name << " " << format;
        }
    }
}

TEST(CliExport, RefusesAnExistingOutputAndLeavesNothingAfterAFailure) {
    TempDir dir;
    const std::string table = copyFixture(dir, "stock");
    std::string out, err;
    test::writeText(dir.file("taken.db"), "keep me");
    // An existing output without --overwrite is refused with exit 1, and its contents stay as they
    // were.
    EXPECT_EQ(runCli({"export", table, dir.file("taken.db"), "--to", "sqlite"}, &out, &err), 1);
    EXPECT_NE(err.find("--overwrite"), std::string::npos) << err;
    const std::vector<std::uint8_t> kept = readFile(dir.file("taken.db"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    // The memo file gone: every format fails and leaves neither the output nor a scratch file.
    fs::remove(dir.file("stock.fpt"));
    // With stock.fpt removed, each format must fail and leave no partial output.
    for (const std::string format : {"sqlite", "postgres", "xlsx", "csv", "jsonl"}) {
        EXPECT_EQ(runCli({"export", table, dir.file("new." + format), "--to", format}, &out, &err),
                  1)
            << format;
        EXPECT_FALSE(fs::exists(dir.file("new." + format))) << format;
    }
    // Counts every entry left in the folder, so any leftover scratch file from the failed exports
    // would raise the count.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 3u);  // stock.dbf, stock.cdx, taken.db
    // With --overwrite the file is replaced whole.
    ASSERT_EQ(runCli({"export", copyFixture(*std::make_unique<TempDir>(), "staff"),
                      dir.file("taken.db"), "--to", "sqlite", "--overwrite"},
                     &out, &err),
              0)
        << err;
}

// ---- PostgreSQL: a server of the test's own in a temporary folder ----

class PostgresServer {
  public:
    // Picks a server installation under /usr/lib/postgresql that has bin/initdb. If there are
    // several, the last one the directory walk visits wins. Every failure leaves started_ false
    // with the reason in why_.
    PostgresServer() {
        std::string bin;
        if (fs::exists("/usr/lib/postgresql"))
            for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
                if (fs::exists(e.path() / "bin/initdb")) bin = (e.path() / "bin").string();
        if (bin.empty()) {
            why_ = "no PostgreSQL server programs under /usr/lib/postgresql";
            return;
        }
        bin_ = bin;
        // initdb refuses root: the server runs as the postgres user, in a folder it may enter.
        asUser_ = geteuid() == 0;
        // As root, commands run through runuser as the postgres user, which must exist and be able
        // to enter and own the temporary folder.
        if (asUser_) {
            std::string out;
            if (runCommand({"id", "-u", "postgres"}, &out) != 0) {
                why_ = "running as root and there is no postgres user";
                return;
            }
            fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
            runCommand({"chown", "postgres", dir_.path().string()}, &out);
        }
        const std::string data = dir_.file("data");
        std::string out, err;
        // Trust authentication under one superuser name lets psql connect below without a
        // password.
        if (run({bin_ + "/initdb", "-D", data, "-U", "voltari", "--auth=trust", "-E", "UTF8",
                 "--locale=C.UTF-8"},
                &out, &err) != 0) {
            why_ = "initdb failed: " + err;
            return;
        }
        // Tries up to 20 ports from 20000 to 59999, spread by process id: with pid 1000, attempt 0
        // gives 27000 and attempt 1 gives 27131. The socket lives in the temporary folder (-k) and
        // listen_addresses='' turns off TCP.
        for (int attempt = 0; attempt < 20 && !started_; ++attempt) {
            port_ = 20000 + (getpid() * 7 + attempt * 131) % 40000;
            const std::string opts = "-k " + dir_.path().string() + " -p " + std::to_string(port_) +
                                     " -c listen_addresses=''";
            started_ = run({bin_ + "/pg_ctl", "-D", data, "-o", opts, "-l", dir_.file("log"), "-w",
                            "-t", "30", "start"},
                           &out, &err) == 0;
        }
        if (!started_) why_ = "the server did not start: " + err;
    }
    // Only a started server is stopped. Immediate mode skips a clean shutdown, since the data
    // folder is thrown away.
    ~PostgresServer() {
        if (!started_) return;
        std::string out, err;
        run({bin_ + "/pg_ctl", "-D", dir_.file("data"), "-m", "immediate", "-w", "stop"}, &out,
            &err);
    }
    bool started() const { return started_; }
    const std::string& why() const { return why_; }

    // Connects through the socket folder rather than a host. -X skips any psqlrc and -q quiets the
    // notices, so out holds only query results.
    int psql(const std::vector<std::string>& args, std::string* out, std::string* err) {
        std::vector<std::string> argv{bin_ + "/psql",
                                      "-h",
                                      dir_.path().string(),
                                      "-p",
                                      std::to_string(port_),
                                      "-U",
                                      "voltari",
                                      "-d",
                                      "postgres",
                                      "-X",
                                      "-q"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, out, err);
    }
    // A file the server's user can read.
    std::string place(const std::string& file) {
        // Copies the file into the server's folder and makes it world-readable, because psql may
        // run as the postgres user, which cannot read the test's own folders.
        const std::string copy = dir_.file(fs::path(file).filename().string());
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::others_read, fs::perm_options::add);
        return copy;
    }

  private:
    // Every server program runs through here, so the runuser prefix applies to all of them when
    // running as root.
    int run(std::vector<std::string> argv, std::string* out, std::string* err) {
        if (asUser_) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
        return runCommand(argv, out, err);
    }
    // Declared first, so it exists before the constructor body uses it and is removed only after
    // the destructor has stopped the server.
    TempDir dir_;
    std::string bin_;
    std::string why_;
    bool asUser_ = false;
    bool started_ = false;
    int port_ = 0;
};

// Maps a value parsed from row_to_json or the openpyxl script onto a Cell. JSON null and any other
// kind become a Null cell.
Cell cellOfJson(const JsonValue& v) {
    Cell c;
    switch (v.kind) {
        case JsonValue::Number:
            c.kind = Cell::Number;
            c.number = v.number;
            break;
        case JsonValue::String:
            c.kind = Cell::Text;
            c.text = v.text;
            break;
        case JsonValue::Bool:
            c.kind = Cell::Bool;
            c.boolean = v.boolean;
            break;
        default:
            break;
    }
    return c;
}

TEST(CliExport, EveryFixtureLoadsIntoPostgresAndReadsBackEqual) {
    PostgresServer server;
    // Skips rather than fails when no server can be started here, and prints the reason.
    if (!server.started()) GTEST_SKIP() << "PostgreSQL server could not start: " << server.why();
    for (const char* name : kFixtures) {
        TempDir dir;
        const std::string table = copyFixture(dir, name);
        std::string out, err;
        const int status =
            runCli({"export", table, dir.file("out.sql"), "--to", "postgres"}, &out, &err);
        EXPECT_TRUE(status == 0 || status == 4) << err;
        // The script must load cleanly; psql's exit status is what is checked.
        ASSERT_EQ(server.psql({"-f", server.place(dir.file("out.sql"))}, &out, &err), 0) << err;
        // -At prints one bare JSON object per row, which jsonLines then parses.
        ASSERT_EQ(
            server.psql({"-At", "-c", std::string("SELECT row_to_json(t) FROM \"") + name + "\" t"},
                        &out, &err),
            0)
            << err;
        const std::vector<FieldInfo> fields = fieldsOf(table);
        std::vector<std::vector<Cell>> rows;
        for (const JsonValue& row : jsonLines(out)) {
            std::vector<Cell> cells;
            for (const FieldInfo& f : fields) {
                // Cells are taken in the table's field order by name, not in the JSON object's
                // member order.
                Cell c = cellOfJson(row[f.name]);
                // Timestamps come back with a T and without zero milliseconds, as dump has them.
                cells.push_back(c);
            }
            rows.push_back(cells);
        }
        expectRowsEqual(table, rows, jsonLines(dumpOf({"dump", table})));
    }
}

// ---- Excel, read back by openpyxl ----

TEST(CliExport, EveryFixtureToXlsxReadsBackEqualInOpenpyxl) {
    // The script prints one object per sheet with its title and header row, then one JSON array
    // per data row. Midnight date-times are reduced to dates, and Excel's _xHHHH_ escapes are
    // turned back into characters.
    if (!test::pythonHasModule("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir scripts;
    const std::string reader = scripts.file("read.py");
    test::writeText(reader, R"(import sys, json, datetime, re, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
for sheet in book.worksheets:
    rows = sheet.iter_rows(values_only=True)
    header = next(rows)
    print(json.dumps({"sheet": sheet.title, "header": list(header)}))
    for row in rows:
        out = []
        for v in row:
            if isinstance(v, datetime.datetime):
                v = v.date().isoformat() if v.time() == datetime.time(0) else v.isoformat()
            elif isinstance(v, str):
                # Excel's escape of control characters in cell text (_x000D_ for CR).
                v = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)
            out.append(v)
        print(json.dumps(out))
)");
    for (const char* name : kFixtures) {
        TempDir dir;
        const std::string table = copyFixture(dir, name);
        std::string out, err;
        const int status =
            runCli({"export", table, dir.file("out.xlsx"), "--to", "xlsx"}, &out, &err);
        EXPECT_TRUE(status == 0 || status == 4) << err;
        ASSERT_EQ(runCommand({"/usr/bin/python3", reader, dir.file("out.xlsx")}, &out, &err), 0)
            << err;
        std::vector<std::vector<Cell>> rows;
        for (const JsonValue& line : jsonLines(out)) {
            // Object lines are sheet headers; the sheet must carry the table's name. Every other
            // line is a row.
            if (line.kind == JsonValue::Object) {
                EXPECT_EQ(line["sheet"].text, name);
                continue;
            }
            std::vector<Cell> cells;
            for (const JsonValue& v : line.items) cells.push_back(cellOfJson(v));
            rows.push_back(cells);
        }
        expectRowsEqual(table, rows, jsonLines(dumpOf({"dump", table})));
    }
}

// ---- import ----

// An empty copy of a fixture table (with its structural index), made by copy.
std::string emptyCopy(const TempDir& dir, const std::string& table, const std::string& name) {
    std::string out, err;
    // copy with --structure-only makes a table with the same fields and no records.
    EXPECT_EQ(runCli({"copy", table, dir.file(name), "--structure-only"}, &out, &err), 0) << err;
    return dir.file(name);
}

// The records of a dump without their record numbers.
std::string withoutRecnos(const std::string& jsonl) {
    std::string out;
    std::istringstream in(jsonl);
    std::string line;
    while (std::getline(in, line)) {
        // Keeps everything after the first ", ", so each line's first member must be _recno:
        // {"_recno": 1, "NAME": "x"} becomes {"NAME": "x"}.
        const auto comma = line.find(", ");
        out += "{" + line.substr(comma + 2) + "\n";
    }
    return out;
}

TEST(CliImport, DumpImportDumpKeepsTheRecords) {
    for (const char* name : kFixtures) {
        for (const std::string format : {"jsonl", "csv"}) {
            TempDir dir;
            const std::string table = copyFixture(dir, name);
            // Imports into an empty copy so the result can be compared whole with the source.
            const std::string copy = emptyCopy(dir, table, "copy.dbf");
            const std::string before = dumpOf({"dump", table, "--format", format});
            test::writeText(dir.file("in." + format), before);
            std::string out, err;
            ASSERT_EQ(
                runCli({"import", copy, dir.file("in." + format), "--from", format}, &out, &err), 0)
                << name << " " << format << ": " << err;
            // import prints the count of records it added, which must equal the source's record
            // count.
            EXPECT_EQ(out, std::to_string(jsonLines(dumpOf({"dump", table})).size()) + "\n");
            const std::string after = dumpOf({"dump", copy, "--format", format});
            // The CSV output is compared whole. The JSON lines are compared without their _recno
            // member.
            if (format == "csv")
                EXPECT_EQ(after, before) << name;
            else
                EXPECT_EQ(withoutRecnos(after), withoutRecnos(before)) << name;
        }
    }
}

// Each bad input stops the import before anything is written: the table, its memo file and
// its index are byte for byte as before.
TEST(CliImport, ABadRowLeavesTableMemoAndIndexUnchanged) {
    struct Case {
        const char* what;
        const char* format;
        std::string input;
        std::vector<std::string> extra;
        const char* message;
    };
    const std::string good = "NAME,QTY,BORN,NOTE\nAnna,1,2024-01-31,first\nBob,2,,\n";
    const std::vector<Case> cases{
        {"a number too big", "csv", good + "Cy,123456,2024-01-01,x\n", {}, "row 3, column QTY"},
        {"an impossible date", "csv", good + "Cy,3,2024-02-30,x\n", {}, "row 3, column BORN"},
        {"a text too long", "csv", good + "Cyrillus Maximus,3,,x\n", {}, "row 3, column NAME"},
        {"a column with no field", "csv", "NAME,WHO\nAnna,x\n", {}, "the column WHO"},
        {"a ragged row", "csv", good + "Cy,3\n", {}, "CSV line 4"},
        {"an unclosed quote", "csv", good + "\"Cy,3,,x\n", {}, "never closed"},
        {"a character the code page lacks", "csv", good + "Cy,3,,\xe2\x82\xac\n", {}, "lacks"},
        {"a bad JSON line", "jsonl", "{\"NAME\": \"Anna\"}\n{\"NAME\": }\n", {}, "line 2"},
        {"a nested value", "jsonl", "{\"NAME\": [1]}\n", {}, "nested"},
        {"a map to no field", "csv", good, {"--map", "NAME=NOPE"}, "no field NOPE"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string table = dir.file("t.dbf");
        std::string out, err;
        // A dBASE III table with a memo field, one record and an NTX index on NAME. The three
        // files are snapshotted before each import.
        ASSERT_EQ(runCli({"create", table, "--kind", "dbase3", "--field", "NAME:C:8", "--field",
                          "QTY:N:5", "--field", "BORN:D", "--field", "NOTE:M"},
                         &out, &err),
                  0)
            << err;
        ASSERT_EQ(runCli({"append", table, "NAME=Zed", "QTY=9", "NOTE=kept"}, &out, &err), 0)
            << err;
        ASSERT_EQ(runCli({"index", table, dir.file("t.ntx"), "--key", "NAME"}, &out, &err), 0)
            << err;
        const auto dbf = readFile(table), dbt = readFile(dir.file("t.dbt")),
                   ntx = readFile(dir.file("t.ntx"));
        test::writeText(dir.file(std::string("in.") + c.format), c.input);
        std::vector<std::string> args{
            "import",         table,    dir.file(std::string("in.") + c.format),
            "--from",         c.format, "--index",
            dir.file("t.ntx")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Every case must exit 1 and mention the part of the input at fault.
        EXPECT_EQ(runCli(args, &out, &err), 1) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(readFile(table), dbf) << c.what;
        EXPECT_EQ(readFile(dir.file("t.dbt")), dbt) << c.what;
        EXPECT_EQ(readFile(dir.file("t.ntx")), ntx) << c.what;
    }
}

TEST(CliImport, CsvFormsAndIndexesKeptCurrent) {
    TempDir dir;
    const std::string table = dir.file("t.dbf");
    std::string out, err;
    ASSERT_EQ(runCli({"create", table, "--kind", "foxpro", "--field", "NAME:C:10", "--field",
                      "OK:L", "--field", "NOTE:M", "--field", "AMT:N:8:2"},
                     &out, &err),
              0)
        << err;
    ASSERT_EQ(runCli({"index", table, dir.file("t.ntx"), "--key", "UPPER(NAME)"}, &out, &err), 0)
        << err;
    // A byte order mark, CRLF, quotes, an embedded line break, a semicolon delimiter, columns
    // in another order and in another case, one mapped.
    const std::string memo(70000, 'm');
    // The header row is "ok;Text;name;AMT": names in a different case and order from the fields,
    // with Text mapped to NOTE. The second row's memo has CRLF, a semicolon and doubled quotes
    // inside quotes. The third carries a 70000-byte memo. The fourth leaves every column empty
    // except AMT.
    test::writeText(dir.file("in.csv"),
                    "\xEF\xBB\xBFok;Text;name;AMT\r\n"
                    "Y;\"two\r\nlines; \"\"quoted\"\"\";zoe;1.5\r\n"
                    "f;" +
                        memo +
                        ";adam;\r\n"
                        ";;;-3\r\n");
    ASSERT_EQ(runCli({"import", table, dir.file("in.csv"), "--from", "csv", "--delimiter", ";",
                      "--map", "text=NOTE", "--index", dir.file("t.ntx")},
                     &out, &err),
              0)
        << err;
    // The BOM and the header row are not records: 3 lines of data give 3 records.
    EXPECT_EQ(out, "3\n");
    const auto rows = jsonLines(dumpOf({"dump", table}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["NOTE"].text, "two\r\nlines; \"quoted\"");
    EXPECT_TRUE(rows[0]["OK"].boolean);
    EXPECT_EQ(rows[0]["AMT"].number, 1.5);
    EXPECT_EQ(rows[1]["NOTE"].text, memo);
    // An empty AMT, OK or NAME column comes back as a null number, a null logical and an empty
    // text.
    EXPECT_EQ(rows[1]["AMT"].kind, JsonValue::Null);
    EXPECT_EQ(rows[2]["OK"].kind, JsonValue::Null);
    EXPECT_EQ(rows[2]["NAME"].text, "");
    ASSERT_EQ(runCli({"check", table, "--index", dir.file("t.ntx")}, &out, &err), 0) << out << err;
    // The index keeps UPPER(NAME) current: "" (record 3) before "ADAM" (record 2) before "ZOE"
    // (record 1).
    EXPECT_EQ(test::recnos(dumpOf({"dump", table, "--index", dir.file("t.ntx")})),
              (std::vector<std::string>{"3", "2", "1"}));
}

TEST(CliImport, CreateInfersTheFields) {
    TempDir dir;
    std::string out, err;
    // Types are inferred from the values. id and price hold numbers (one negative), born holds
    // dates or nothing, and ok holds T/F. zip has a leading zero that must survive. story has a
    // 300-character value too long for a character field.
    test::writeText(dir.file("in.csv"),
                    "id,name,price,born,ok,zip,story\n"
                    "1,Anna,12.5,2024-01-31,T,01234," +
                        std::string(300, 's') +
                        "\n"
                        "-20,Bartholomew,3,,F,99999,short\n");
    const std::string table = dir.file("new.dbf");
    ASSERT_EQ(runCli({"import", table, dir.file("in.csv"), "--from", "csv", "--create", "dbase4"},
                     &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "2\n");
    std::vector<std::string> shape;
    for (const FieldInfo& f : fieldsOf(table)) shape.push_back(f.name + ":" + f.type);
    EXPECT_EQ(shape, (std::vector<std::string>{"ID:N", "NAME:C", "PRICE:N", "BORN:D", "OK:L",
                                               "ZIP:C", "STORY:M"}));
    const auto rows = jsonLines(dumpOf({"dump", table}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["NAME"].text, "Bartholomew");
    EXPECT_EQ(rows[0]["ZIP"].text, "01234");
    EXPECT_EQ(rows[1]["ID"].number, -20);
    EXPECT_EQ(rows[0]["STORY"].text, std::string(300, 's'));
    // An input that cannot go in leaves no table behind; an existing table is refused.
    test::writeText(dir.file("bad.csv"), "a,b\n1\n");
    // The ragged "1" row makes the create fail, and no table file may be left behind.
    EXPECT_EQ(runCli({"import", dir.file("bad.dbf"), dir.file("bad.csv"), "--from", "csv",
                      "--create", "dbase3"},
                     &out, &err),
              1);
    EXPECT_FALSE(fs::exists(dir.file("bad.dbf")));
    // --create refuses a table that already exists, and its two records are untouched.
    EXPECT_EQ(runCli({"import", table, dir.file("in.csv"), "--from", "csv", "--create", "dbase3"},
                     &out, &err),
              1);
    EXPECT_EQ(jsonLines(dumpOf({"dump", table})).size(), 2u);
}

}  // namespace
}  // namespace voltari

namespace voltari {
namespace {

// A write that fails half-way through the appending pass (the file size limit stands in for
// a full disk): the table, memo and index are put back byte for byte.
// A Visual FoxPro table made from the input: date-times become T fields (dates alone stay D),
// long texts memos in the .fpt, and every value comes back as it went in.
TEST(CliImport, CreateMakesAVisualFoxProTable) {
    // A column holding both a date-time and a bare date becomes T, and the bare date comes back at
    // midnight. A column of dates and blanks stays D.
    TempDir dir;
    std::string out, err;
    test::writeText(dir.file("in.csv"),
                    "id,name,seen,born,story\n"
                    "1,Anna,2024-01-31T10:11:12,2024-01-31," +
                        std::string(300, 's') +
                        "\n"
                        "2,Bob,2024-02-01,,short\n"
                        "3,Cy,,1999-12-31,\n");
    const std::string table = dir.file("new.dbf");
    ASSERT_EQ(runCli({"import", table, dir.file("in.csv"), "--from", "csv", "--create", "vfp"},
                     &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "3\n");
    ASSERT_EQ(runCli({"info", table}, &out, &err), 0) << err;
    // 0x30 is the version byte expected in the header info reports for a Visual FoxPro table.
    EXPECT_EQ(parseJson(out)["version"].number, 0x30) << out;
    EXPECT_TRUE(fs::exists(dir.file("new.fpt")));
    std::vector<std::string> shape;
    for (const FieldInfo& f : fieldsOf(table)) shape.push_back(f.name + ":" + f.type);
    EXPECT_EQ(shape, (std::vector<std::string>{"ID:N", "NAME:C", "SEEN:T", "BORN:D", "STORY:M"}));
    const auto rows = jsonLines(dumpOf({"dump", table}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["SEEN"].text, "2024-01-31T10:11:12");
    EXPECT_EQ(rows[1]["SEEN"].text, "2024-02-01T00:00:00");
    EXPECT_EQ(rows[2]["BORN"].text, "1999-12-31");
    EXPECT_EQ(rows[0]["STORY"].text, std::string(300, 's'));
    EXPECT_EQ(rows[1]["STORY"].text, "short");
}

TEST(CliImport, RefusesATableWithAutoIncrementFields) {
    TempDir dir;
    const std::string table = dir.file("auto.dbf");
    std::string out, err;
    // ID is created with the AUTO option in its field spec; the import must refuse the table
    // before writing anything.
    ASSERT_EQ(runCli({"create", table, "--kind", "vfp", "--field", "ID:I:4:AUTO:1:1", "--field",
                      "WHO:C:4"},
                     &out, &err),
              0)
        << err;
    const std::vector<std::uint8_t> before = readFile(table);
    const std::string input = dir.file("in.csv");
    {
        std::ofstream f(input, std::ios::binary);
        f << "WHO\nann\nbob\n";
    }
    EXPECT_NE(runCli({"import", table, input, "--from", "csv"}, &out, &err), 0);
    EXPECT_NE(err.find("auto-increment"), std::string::npos) << err;
    EXPECT_EQ(readFile(table), before);
}

TEST(CliImport, AFailedAppendIsUndone) {
    TempDir dir;
    const std::string table = dir.file("t.dbf");
    std::string out, err;
    ASSERT_EQ(
        runCli({"create", table, "--kind", "dbase4", "--field", "NAME:C:8", "--field", "NOTE:M"},
               &out, &err),
        0)
        << err;
    ASSERT_EQ(runCli({"append", table, "NAME=Zed", "NOTE=kept"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"index", table, dir.file("t.ntx"), "--key", "NAME"}, &out, &err), 0) << err;
    const auto dbf = readFile(table), dbt = readFile(dir.file("t.dbt")),
               ntx = readFile(dir.file("t.ntx"));
    // Each row carries a 2000-byte memo, about 400 KB in all, far past the 100 KB file size limit
    // set below.
    std::string csv = "NAME,NOTE\n";
    for (int i = 0; i < 200; ++i)
        csv += "n" + std::to_string(i) + "," + std::string(2000, 'x') + "\n";
    test::writeText(dir.file("in.csv"), csv);
    // Writes past 100 KB fail with EFBIG instead of ending the process.
    const std::string command = "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"";
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
    // process. ulimit -f counts 1024-byte blocks in bash. exec runs VOLTARI_CLI, passed as $0,
    // with the rest as its arguments.
    const int status =
        runCommand({"/bin/bash", "-c", command, VOLTARI_CLI, "import", table, dir.file("in.csv"),
                    "--from", "csv", "--index", dir.file("t.ntx")},
                   &out, &err);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(readFile(table), dbf);
    EXPECT_EQ(readFile(dir.file("t.dbt")), dbt);
    EXPECT_EQ(readFile(dir.file("t.ntx")), ntx);
    // Besides the byte comparisons, the check confirms the index and table agree after the
    // rollback.
    ASSERT_EQ(runCli({"check", table, "--index", dir.file("t.ntx")}, &out, &err), 0) << out << err;
}

// Another program changes an existing record (an indexed field and its memo) while an import
// runs, after some of the import's records are in the table; then the import fails (it is
// cancelled from its progress report, the hook a window's Cancel uses). The other program's
// change stays, the import's records and keys go, and every index agrees with the table.
TEST(CliImport, AFailedImportKeepsWhatAnotherProgramChanged) {
    // dBASE IV and dBASE III tables use a separate NTX file. The FoxPro table's CDX opens with the
    // table by itself, which changes how the handler and put reach the index.
    struct Case {
        const char* kind;
        const char* index;
        bool structural;  // opens with the table by itself
    };
    const Case cases[] = {
        {"dbase4", "t.ntx", false}, {"dbase3", "t.ntx", false}, {"foxpro", "t.cdx", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const std::string table = dir.file("t.dbf"), index = dir.file(c.index);
        std::string out, err;
        ASSERT_EQ(
            runCli({"create", table, "--kind", c.kind, "--field", "NAME:C:8", "--field", "NOTE:M"},
                   &out, &err),
            0)
            << err;
        // Record 1 is Zed, record 2 Yan, record 3 Xia.
        for (const std::string name : {"Zed", "Yan", "Xia"})
            ASSERT_EQ(runCli({"append", table, "NAME=" + name, "NOTE=old " + name}, &out, &err), 0)
                << err;
        ASSERT_EQ(runCli({"index", table, index, "--key", "NAME", "--tag", "NAME"}, &out, &err), 0)
            << err;
        const auto sizeBefore = fs::file_size(table);
        std::string csv = "NAME,NOTE\n";
        // 3000 rows in batches of 500, so the cancel on the second report comes long before the
        // import could finish.
        for (int i = 0; i < 3000; ++i)
            csv += "n" + std::to_string(i) + "," + std::string(300, 'x') + "\n";
        test::writeText(dir.file("in.csv"), csv);
        {
            // The handler lives only inside this block, so it is closed before the CLI commands
            // below read the table.
            XBO_dBHandler handler(table, "", true, true);
            if (!c.structural) handler.xbIndexRoute(index);
            ASSERT_NE(handler.indexFile(1), nullptr);
            ImportOptions options;
            options.batchRows = 500;
            int reports = 0;
            // Only pass 2 counts. The first report there runs the other program's change; the
            // second returns false, which cancels the import.
            options.progress = [&](int pass, std::int64_t rows, std::int64_t) {
                if (pass != 2) return true;
                if (++reports == 2) return false;
                // Rows 1 to 1000 are in the table now (two batches).
                std::string info;
                EXPECT_EQ(runCli({"info", table}, &info), 0);
                EXPECT_EQ(test::parseJson(info)["records"].number, 1003) << rows;
                std::vector<std::string> put{"put", table, "1", "NAME=Alpha",
                                             "NOTE=" + std::string(3000, 'z')};
                // A separate NTX needs --index so the put keeps it current; the structural CDX is
                // reached through the table.
                if (!c.structural) put.insert(put.end(), {"--index", index});
                std::string putErr;
                EXPECT_EQ(runCli(put, &info, &putErr), 0) << putErr;
                return true;
            };
            TableImport import(handler, codePageForTable("", 0), options);
            std::string message = "(no failure)";
            try {
                import.run(dir.file("in.csv"));
            } catch (const std::exception& e) {
                message = e.what();
            }
            // Cancelling surfaces as an exception whose message contains "cancelled".
            EXPECT_NE(message.find("cancelled"), std::string::npos) << message;
        }
        ASSERT_EQ(runCli({"dump", table}, &out, &err), 0) << err;
        const auto records = jsonLines(out);
        ASSERT_EQ(records.size(), 3u) << out;
        EXPECT_EQ(records[0]["NAME"].text, "Alpha");
        EXPECT_EQ(records[0]["NOTE"].text, std::string(3000, 'z'));
        EXPECT_EQ(records[1]["NOTE"].text, "old Yan");
        // The import's 1000 appended records are gone: the table is back to its original size.
        EXPECT_EQ(fs::file_size(table), sizeBefore);
        ASSERT_EQ(runCli({"check", table, "--index", index}, &out, &err), 0) << out << err;
        // Alpha, written by the other program, must be found at record 1. Zed (renamed by the put)
        // and n0 (the import's first row) must both give exit status 3.
        ASSERT_EQ(runCli({"seek", table, "--index", index, "Alpha"}, &out, &err), 0) << err;
        EXPECT_EQ(test::parseJson(out)["_recno"].number, 1) << out;
        EXPECT_EQ(runCli({"seek", table, "--index", index, "Zed"}, &out, &err), 3) << out;
        EXPECT_EQ(runCli({"seek", table, "--index", index, "n0"}, &out, &err), 3) << out;
    }
}

}  // namespace
}  // namespace voltari
