/*
 * Writes one table as a psql script. begin emits the settings, BEGIN, CREATE TABLE and the COPY
 * header. row turns each record into one tab-separated COPY line and buffers it. finish ends the
 * COPY data, adds the indexes and COMMIT, writes the rest and closes the file. begin must come
 * first, since row and finish read the shape it stores, and each row's values follow that shape's
 * column order.
 */
#include "exchange/postgres_export.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "exchange/exchange_error.h"

namespace voltari {
namespace {

// Maps a field kind to a PostgreSQL type. A length under 1 counts as 1 and the scale never exceeds
// the precision: length 6 with 2 decimals gives NUMERIC(6,2), and length 0 with 3 decimals gives
// NUMERIC(1,1).
std::string columnType(const ExportColumn& c) {
    switch (c.kind) {
        case FieldKind::Number:
            return "NUMERIC(" + std::to_string(std::max(c.length, 1)) + "," +
                   std::to_string(std::min(c.decimals, std::max(c.length, 1))) + ")";
        case FieldKind::Integer:
            return "INTEGER";
        case FieldKind::Double:
            return "DOUBLE PRECISION";
        case FieldKind::Currency:
            return "NUMERIC(19,4)";
        case FieldKind::Date:
            return "DATE";
        case FieldKind::DateTime:
            return "TIMESTAMP(3)";
        case FieldKind::Logical:
            return "BOOLEAN";
        case FieldKind::MemoText:
            return "TEXT";
        case FieldKind::MemoBinary:
            return "BYTEA";
        case FieldKind::Text:
            break;
    }
    return "VARCHAR(" + std::to_string(std::max(c.length, 1)) + ")";
}

// Whether a number's integer digits fit NUMERIC(length, decimals).
bool fitsNumeric(const ExportColumn& c, const ExportValue& v) {
    // Room for integer digits is precision minus scale. NUMERIC(6,2) leaves 4, so 9999.99 passes
    // and 10000 does not.
    const int room = std::max(c.length, 1) - std::min(c.decimals, std::max(c.length, 1));
    return std::fabs(v.real) < std::pow(10.0, room);
}

}  // namespace

// Puts the name in double quotes, doubles each inner quote and drops NUL bytes, so a"b becomes
// "a""b".
std::string PostgresExport::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '\0') continue;
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void PostgresExport::appendCopyText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                break;  // no PostgreSQL text holds NUL; row() warns
            default:
                out += c;
        }
    }
}

PostgresExport::PostgresExport(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
}

PostgresExport::~PostgresExport() {
    if (file_) std::fclose(file_);
}

void PostgresExport::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
}

void PostgresExport::begin(const ExportShape& shape) {
    shape_ = shape;
    const std::string table = quoteIdentifier(shape.name);
    // ON_ERROR_STOP makes psql stop at the first failing statement. Because everything after BEGIN
    // is one transaction, nothing of the table stays behind. standard_conforming_strings keeps
    // backslashes in string literals literal.
    std::string s =
        "-- psql -f FILE loads this table in one transaction; a failed statement loads nothing.\n"
        "\\set ON_ERROR_STOP on\n"
        "SET client_encoding = 'UTF8';\n"
        "SET standard_conforming_strings = on;\n"
        "BEGIN;\n"
        "CREATE TABLE " +
        table + " (\n";
    std::string names;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        const std::string column = quoteIdentifier(shape.columns[i].name);
        s += "    " + column + " " + columnType(shape.columns[i]) +
             (i + 1 < shape.columns.size() ? ",\n" : "\n");
        // names lists the columns for COPY in the order of CREATE TABLE, which is the order row
        // writes values in.
        names += (i ? ", " : "") + column;
    }
    s += ");\nCOPY " + table + " (" + names + ") FROM stdin;\n";
    write(s);
}

void PostgresExport::row(std::int64_t recno, const std::vector<ExportValue>& values) {
    using K = ExportValue::Kind;
    line_.clear();
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ExportValue& v = values[i];
        const ExportColumn& c = shape_.columns[i];
        if (i) line_ += '\t';
        const bool textColumn = c.kind == FieldKind::Text || c.kind == FieldKind::MemoText;
        // A value with a problem becomes \N unless it carries text for a text or memo text column,
        // which keeps its text. Either way the problem is reported with the record number.
        if (!v.problem.empty()) {
            if (v.kind == K::Null || !textColumn) {
                report(recno, c, v.problem + "; written as NULL");
                line_ += "\\N";
                continue;
            }
            report(recno, c, v.problem + "; written as text");
        }
        switch (v.kind) {
            case K::Null:
                line_ += "\\N";
                break;
            case K::Number:
                if (c.kind == FieldKind::Number && !fitsNumeric(c, v)) {
                    report(recno, c,
                           "the number " + v.text + " is too large for " + columnType(c) +
                               "; written as NULL");
                    line_ += "\\N";
                } else {
                    line_ += v.text;
                }
                break;
            case K::Integer:
            case K::Real:
            case K::Date:
                line_ += v.text;
                break;
            case K::DateTime:
                line_ += v.text;
                break;
            case K::Logical:
                line_ += v.logical ? "t" : "f";
                break;
            case K::Blob:
                // bytea hex input is \x followed by two lowercase hex digits per byte, and COPY
                // needs the backslash doubled. The bytes 0x0A 0xFF become \\x0aff in the file.
                line_ += "\\\\x";
                for (unsigned char b : v.text) {
                    line_ += kHex[b >> 4];
                    line_ += kHex[b & 15];
                }
                break;
            case K::Text:
                if (v.text.find('\0') != std::string::npos)
                    report(recno, c, "NUL characters left out (PostgreSQL text cannot hold them)");
                appendCopyText(line_, v.text);
                break;
        }
    }
    line_ += '\n';
    buffer_ += line_;
    // Rows collect in buffer_ and go to the file once it holds 1 MiB (1048576 bytes); finish
    // writes whatever is left.
    if (buffer_.size() >= (1u << 20)) {
        write(buffer_);
        buffer_.clear();
    }
}

void PostgresExport::finish() {
    // A line holding \. ends the COPY data before the index statements follow.
    buffer_ += "\\.\n";
    const std::string table = quoteIdentifier(shape_.name);
    for (const ExportIndex& x : shape_.indexes) {
        const std::string column = quoteIdentifier(shape_.columns[x.column].name);
        // The index name is the table name, an underscore and the key name, so table orders and
        // key byname give "orders_byname". An upper key indexes upper(column).
        buffer_ += "CREATE INDEX " + quoteIdentifier(shape_.name + "_" + x.name) + " ON " + table +
                   " (" + (x.upper ? "upper(" + column + ")" : column) +
                   (x.descending ? " DESC" : "") + ");\n";
    }
    buffer_ += "COMMIT;\n";
    write(buffer_);
    buffer_.clear();
    // fclose flushes stdio's own buffer, so a full disk can show only here. file_ is cleared
    // before throwing so the destructor does not close it again.
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok) throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace voltari
