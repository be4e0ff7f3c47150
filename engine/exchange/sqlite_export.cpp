/*
 * Writes one table into a SQLite database. begin turns off the journal, opens a transaction,
 * creates the table and prepares one INSERT with a parameter per column. row binds each value by
 * its kind and steps that statement. finish adds the indexes, commits and closes. begin must
 * precede row and finish, which use the stored shape and statement, and each SQLite error ends in
 * ExchangeError through fail.
 */
#include "exchange/sqlite_export.h"

#include <sqlite3.h>

#include "exchange/exchange_error.h"

namespace voltari {
namespace {

// Chooses the column affinity: a Number with decimals is REAL and one without is INTEGER. Dates,
// date-times, text and text memos fall to TEXT.
const char* columnType(const ExportColumn& c) {
    switch (c.kind) {
        case FieldKind::Number:
            return c.decimals > 0 ? "REAL" : "INTEGER";
        case FieldKind::Integer:
        case FieldKind::Logical:
            return "INTEGER";
        case FieldKind::Double:
        case FieldKind::Currency:
            return "REAL";
        case FieldKind::MemoBinary:
            return "BLOB";
        default:
            return "TEXT";
    }
}

}  // namespace

std::string SqliteExport::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '\0') continue;
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

SqliteExport::SqliteExport(std::string path) : path_(std::move(path)) {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("cannot open");
}

SqliteExport::~SqliteExport() {
    if (insert_) sqlite3_finalize(insert_);
    if (db_) sqlite3_close(db_);
}

void SqliteExport::fail(const std::string& what) {
    // db_ is null only when SQLite could not allocate a handle, so the message then falls back to
    // out of memory.
    throw ExchangeError("SQLite: " + what + " " + path_ + ": " +
                        (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

void SqliteExport::exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot write");
}

void SqliteExport::begin(const ExportShape& shape) {
    shape_ = shape;
    // The file is a scratch file renamed into place when whole: no journal is needed.
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    std::string create = "CREATE TABLE " + quoteIdentifier(shape.name) + " (";
    std::string insert = "INSERT INTO " + quoteIdentifier(shape.name) + " VALUES (";
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        if (i) {
            create += ", ";
            insert += ", ";
        }
        create += quoteIdentifier(shape.columns[i].name) + " " + columnType(shape.columns[i]);
        insert += "?";
    }
    exec(create + ")");
    if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
        fail("cannot write");
}

void SqliteExport::row(std::int64_t recno, const std::vector<ExportValue>& values) {
    using K = ExportValue::Kind;
    // Resetting lets the statement stepped for the previous row run again; parameters are numbered
    // from 1 and rebound below.
    sqlite3_reset(insert_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ExportValue& v = values[i];
        const ExportColumn& c = shape_.columns[i];
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        if (!v.problem.empty())
            report(recno, c,
                   v.problem + (v.kind == K::Null ? "; written as NULL" : "; written as text"));
        switch (v.kind) {
            case K::Null:
                rc = sqlite3_bind_null(insert_, at);
                break;
            case K::Number:
                // Decimals or currency give a double, so 12.50 binds as 12.5. An integral number
                // binds as int64. One that does not fit 64 bits is kept as its digits in text.
                if (c.decimals > 0 || c.kind == FieldKind::Currency) {
                    rc = sqlite3_bind_double(insert_, at, v.real);
                } else if (v.integral) {
                    rc = sqlite3_bind_int64(insert_, at, v.integer);
                } else {
                    report(recno, c,
                           "the number " + v.text + " does not fit 64 bits; written as text");
                    // SQLITE_TRANSIENT has SQLite copy the bytes, so the value may change after
                    // the call.
                    rc = sqlite3_bind_text(insert_, at, v.text.data(),
                                           static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
                }
                break;
            case K::Integer:
                rc = sqlite3_bind_int64(insert_, at, v.integer);
                break;
            case K::Real:
                rc = sqlite3_bind_double(insert_, at, v.real);
                break;
            case K::Logical:
                rc = sqlite3_bind_int(insert_, at, v.logical ? 1 : 0);
                break;
            case K::Blob:
                rc = sqlite3_bind_blob64(insert_, at, v.text.data(), v.text.size(),
                                         SQLITE_TRANSIENT);
                break;
            case K::Text:
            case K::Date:
            case K::DateTime:
                rc = sqlite3_bind_text64(insert_, at, v.text.data(), v.text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
        }
        if (rc != SQLITE_OK) fail("cannot write");
    }
    // One step inserts the row; any result but SQLITE_DONE, such as a constraint or disk error,
    // throws.
    if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot write");
}

// Indexes are built after all rows and before COMMIT, so they belong to the same transaction.
void SqliteExport::finish() {
    for (const ExportIndex& x : shape_.indexes) {
        const std::string column = quoteIdentifier(shape_.columns[x.column].name);
        exec("CREATE INDEX " + quoteIdentifier(shape_.name + "_" + x.name) + " ON " +
             quoteIdentifier(shape_.name) + " (" + (x.upper ? "upper(" + column + ")" : column) +
             (x.descending ? " DESC" : "") + ")");
    }
    exec("COMMIT");
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    // db_ is cleared only after a successful close, so after a failed close the destructor still
    // holds the handle.
    if (sqlite3_close(db_) != SQLITE_OK) fail("cannot close");
    db_ = nullptr;
}

}  // namespace voltari
