/*
 * Writes each exported record as one line of a CSV or JSON Lines file through a stdio handle
 * opened at construction. begin() keeps the columns and, for CSV, writes the header line; row()
 * builds the whole line in the reused line_ buffer and writes it in one call; finish() flushes and
 * closes. Any failed write throws ExchangeError naming the file and the reason. A value's problem
 * text is passed to report() with the record number and column, and the value is still written.
 */
#include "exchange/text_export_writer.h"

#include <cerrno>
#include <cstring>

#include "exchange/base64.h"
#include "exchange/exchange_error.h"
#include "exchange/text_cells.h"

namespace voltari {
namespace {

// A stored number as JSON takes it: "-.5" and "5." are read as -0.5 and 5.
std::string jsonNumber(std::string text) {
    // digits is the offset past a minus sign; e.g. "-.5" has a point at 1, so '0' goes in there
    // giving "-0.5", and "5." loses its trailing point giving "5".
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > digits && text[digits] == '.') text.insert(digits, 1, '0');
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

TextExportWriter::TextExportWriter(Form form, const std::string& path)
    : form_(form), path_(path), file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
    if (!file_) throw ExchangeError("cannot write " + path + ": " + std::strerror(errno));
}

TextExportWriter::~TextExportWriter() = default;

void TextExportWriter::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size())
        throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
}

void TextExportWriter::begin(const ExportShape& shape) {
    columns_ = shape.columns;
    // JSON Lines has no header line, since each object names its own keys.
    if (form_ != Form::Csv) return;
    line_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) line_ += ',';
        appendCsvCell(line_, columns_[i].name);
    }
    line_ += '\n';
    write(line_);
}

bool TextExportWriter::appendJson(const ExportColumn& c, const ExportValue& v, std::int64_t recno) {
    using K = ExportValue::Kind;
    if (!v.problem.empty()) report(recno, c, v.problem);
    switch (v.kind) {
        // Null returns false so that row() writes the literal null in place of cell_.
        case K::Null:
            return false;
        case K::Number:
        case K::Integer:
        case K::Real:
            cell_ += jsonNumber(v.text);
            return true;
        case K::Logical:
            cell_ += v.logical ? "true" : "false";
            return true;
        // Binary content goes out as a base64 JSON string, as raw bytes cannot stand in JSON text.
        case K::Blob: {
            std::string encoded;
            appendBase64(encoded, v.text);
            appendJsonString(cell_, encoded);
            return true;
        }
        case K::Text:
        case K::Date:
        case K::DateTime:
            appendJsonString(cell_, v.text);
            return true;
    }
    // Reached only for a kind the switch does not name, which then counts as null.
    return false;
}

void TextExportWriter::row(std::int64_t recno, const std::vector<ExportValue>& values) {
    line_.clear();
    if (form_ == Form::JsonLines) {
        // The keys _recno and _deleted always come first; deleted_ keeps whatever setDeleted last
        // set, as row() does not reset it.
        line_ += "{\"_recno\": " + std::to_string(recno);
        line_ += deleted_ ? ", \"_deleted\": true" : ", \"_deleted\": false";
        // Stops at the shorter of columns and values, so fewer values give an object with fewer
        // keys.
        for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
            line_ += ", ";
            appendJsonString(line_, columns_[i].name);
            line_ += ": ";
            cell_.clear();
            line_ += appendJson(columns_[i], values[i], recno) ? cell_ : std::string("null");
        }
        line_ += "}\n";
    } else {
        for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
            if (i) line_ += ',';
            const ExportValue& v = values[i];
            if (!v.problem.empty()) report(recno, columns_[i], v.problem);
            switch (v.kind) {
                // Null leaves the cell empty, e.g. a,,c, the same as an empty text.
                case ExportValue::Kind::Null:
                    break;
                case ExportValue::Kind::Logical:
                    line_ += v.logical ? "true" : "false";
                    break;
                case ExportValue::Kind::Number:
                case ExportValue::Kind::Integer:
                case ExportValue::Kind::Real:
                    line_ += jsonNumber(v.text);
                    break;
                case ExportValue::Kind::Blob: {
                    std::string encoded;
                    appendBase64(encoded, v.text);
                    line_ += encoded;
                    break;
                }
                // Text, dates and date-times go through CSV quoting.
                default:
                    appendCsvCell(line_, v.text);
            }
        }
        line_ += '\n';
    }
    write(line_);
}

void TextExportWriter::finish() {
    // fflush can succeed after an earlier write failed, so the stream's error flag is checked too.
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()))
        throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
    // The handle is released before fclose so the unique_ptr does not close it again; after
    // finish() file_ is null and nothing more can be written.
    if (std::fclose(file_.release()) != 0)
        throw ExchangeError("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace voltari
