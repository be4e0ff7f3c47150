/*
 * Writes an export as an xlsx workbook through libxlsxwriter. The constructor opens the workbook
 * in constant-memory mode with ZIP64 and makes the bold, date and date-time formats; begin() keeps
 * the shape and opens the first sheet; row() writes one record, starting a new sheet with a fresh
 * header when the current one is full; finish() puts the autofilter on the last sheet and closes
 * the workbook, which writes the file. Number formats are made once per decimals count and kept in
 * numbers_. Text cells go through text(), which drops NULs and cuts overlong text, reporting each
 * change.
 */
#include "exchange/xlsx_export.h"

#include <xlsxwriter.h>

#include <algorithm>

#include "exchange/base64.h"
#include "exchange/exchange_error.h"

namespace voltari {
namespace {

// The UTF-8 text cut after `characters` code points; false when it was shorter.
bool cutCharacters(const std::string& text, std::size_t characters, std::string& out) {
    // Counts code points at their lead bytes; when the one after `characters` begins at byte i,
    // bytes before i are kept. "abcd" with 3 gives "abc" and true; "abc" with 3 gives false and
    // out untouched.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == characters) {
            out.assign(text, 0, i);
            return true;
        }
    }
    return false;
}

// A sheet name Excel takes: at most 31 characters, none of []:*?/\ .
std::string sheetName(const std::string& table, int sheet) {
    // The suffix counts against the 31, e.g. sheet 2 keeps 27 characters of the name plus " (2)".
    std::string suffix = sheet > 1 ? " (" + std::to_string(sheet) + ")" : "";
    std::string name;
    for (char c : table) {
        // The apostrophe and NUL are replaced too.
        if (std::string_view("[]:*?/\\'").find(c) != std::string_view::npos || c == '\0') c = '_';
        name += c;
    }
    std::string cut;
    if (cutCharacters(name, 31 - suffix.size(), cut)) name = cut;
    // An empty table name becomes "Sheet", e.g. "Sheet (2)" for the second sheet.
    if (name.empty()) name = "Sheet";
    return name + suffix;
}

}  // namespace

XlsxExport::XlsxExport(std::string path, std::uint32_t sheetRows)
    : path_(std::move(path)), sheetRows_(std::max<std::uint32_t>(sheetRows, 2)) {
    lxw_workbook_options options{};
    // Constant-memory mode flushes each row once a later one starts, so rows must be written in
    // ascending order, as row() does.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    book_ = workbook_new_opt(path_.c_str(), &options);
    if (!book_) throw ExchangeError("cannot write " + path_);
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "yyyy-mm-dd");
    dateTime_ = workbook_add_format(book_);
    format_set_num_format(dateTime_, "yyyy-mm-dd hh:mm:ss");
}

XlsxExport::~XlsxExport() {
    // An abandoned workbook is still closed to free it; its file is a scratch file that goes.
    if (book_) workbook_close(book_);
}

void XlsxExport::check(int error) {
    // Any library error becomes an ExchangeError naming the file and the library's message.
    if (error != LXW_NO_ERROR)
        throw ExchangeError("cannot write " + path_ + ": " +
                            lxw_strerror(static_cast<lxw_error>(error)));
}

lxw_format* XlsxExport::numberFormat(int decimals) {
    if (decimals < 0) return nullptr;  // Excel's General shows a double as it is
    auto it = numbers_.find(decimals);
    if (it != numbers_.end()) return it->second;
    lxw_format* f = workbook_add_format(book_);
    // e.g. 2 decimals give "0.00" and 0 gives "0"; more than 30 decimals still get 30 zeros.
    std::string pattern = decimals > 0 ? "0." + std::string(std::min(decimals, 30), '0') : "0";
    format_set_num_format(f, pattern.c_str());
    numbers_[decimals] = f;
    return f;
}

void XlsxExport::begin(const ExportShape& shape) {
    shape_ = shape;
    newSheet();
}

void XlsxExport::newSheet() {
    ++sheets_;
    // sheets_ starts at 1 here, so the first sheet bears the table name with no suffix.
    sheet_ = workbook_add_worksheet(book_, sheetName(shape_.name, sheets_).c_str());
    if (!sheet_) throw ExchangeError("cannot write " + path_ + ": no sheet");
    for (std::size_t i = 0; i < shape_.columns.size(); ++i) {
        const ExportColumn& c = shape_.columns[i];
        // The longer of name and field length plus 2, with fixed widths for dates, date-times and
        // memos, all capped at 80.
        double width = std::max<double>(c.name.size(), c.length) + 2;
        if (c.kind == FieldKind::Date) width = 12;
        if (c.kind == FieldKind::DateTime) width = 20;
        if (c.kind == FieldKind::MemoText || c.kind == FieldKind::MemoBinary) width = 40;
        const auto col = static_cast<lxw_col_t>(i);
        check(worksheet_set_column(sheet_, col, col, std::min(width, 80.0), nullptr));
    }
    for (std::size_t i = 0; i < shape_.columns.size(); ++i)
        check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(i),
                                     shape_.columns[i].name.c_str(), bold_));
    // Freezes the header row so it stays in view.
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
}

void XlsxExport::closeSheet() {
    // Spans from the header to the last written row over all columns; a sheet with no records
    // filters only its header row.
    if (!shape_.columns.empty())
        check(worksheet_autofilter(sheet_, 0, 0, row_ > 1 ? row_ - 1 : 0,
                                   static_cast<lxw_col_t>(shape_.columns.size() - 1)));
}

void XlsxExport::text(std::int64_t recno, const ExportColumn& c, std::uint16_t col,
                      const std::string& t) {
    // An empty text writes no cell at all.
    if (t.empty()) return;
    const std::string* cell = &t;
    // The text goes to the library as a C string, which would end at the first NUL, so NULs are
    // removed into cut_ and reported.
    if (t.find('\0') != std::string::npos) {
        cut_ = t;
        cut_.erase(std::remove(cut_.begin(), cut_.end(), '\0'), cut_.end());
        report(recno, c, "NUL characters left out");
        cell = &cut_;
    }
    // Beyond 32,767 code points the text is cut and reported; a 40,000-character memo keeps its
    // first 32,767.
    if (cutCharacters(*cell, kCellCharacters, cut_)) {
        report(recno, c, "text cut at a cell's 32,767 characters");
        cell = &cut_;
    }
    check(worksheet_write_string(sheet_, row_, col, cell->c_str(), nullptr));
}

void XlsxExport::row(std::int64_t recno, const std::vector<ExportValue>& values) {
    using K = ExportValue::Kind;
    // With the default 1,048,576 rows a sheet holds 1,048,575 records; the full sheet gets its
    // autofilter and the next starts with its header.
    if (row_ >= sheetRows_) {
        closeSheet();
        newSheet();
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ExportValue& v = values[i];
        // Values pair with shape_.columns by position, so there must be no more values than
        // columns.
        const ExportColumn& c = shape_.columns[i];
        const auto col = static_cast<lxw_col_t>(i);
        if (!v.problem.empty())
            report(recno, c,
                   v.problem + (v.kind == K::Null ? "; left empty" : "; written as text"));
        switch (v.kind) {
            case K::Null:
                break;
            case K::Number:
            case K::Real:
                // Currency shows 4 decimals, Double gets no format (General), and other kinds
                // their field's decimals.
                check(worksheet_write_number(
                    sheet_, row_, col, v.real,
                    numberFormat(c.kind == FieldKind::Currency ? 4
                                 : c.kind == FieldKind::Double ? -1
                                                               : c.decimals)));
                break;
            case K::Integer:
                check(worksheet_write_number(sheet_, row_, col, static_cast<double>(v.integer),
                                             numberFormat(0)));
                break;
            case K::Logical:
                check(worksheet_write_boolean(sheet_, row_, col, v.logical ? 1 : 0, nullptr));
                break;
            case K::Date:
            case K::DateTime: {
                // Excel counts days from 1900; earlier dates stay text.
                if (v.year < 1900) {
                    report(recno, c,
                           "a date before 1900, which Excel cannot hold; written as text");
                    text(recno, c, col, v.text);
                    break;
                }
                // Date and date-time share this path; the format chosen decides whether the time
                // shows.
                lxw_datetime d{v.year, v.month, v.day, v.hour, v.minute, v.second};
                check(worksheet_write_datetime(sheet_, row_, col, &d,
                                               v.kind == K::Date ? date_ : dateTime_));
                break;
            }
            case K::Blob: {
                std::string encoded;
                appendBase64(encoded, v.text);
                // The base64 text then gets the same NUL and length handling as any text.
                text(recno, c, col, encoded);
                break;
            }
            case K::Text:
                text(recno, c, col, v.text);
                break;
        }
    }
    // Advances even when every value was null, so each record takes one row.
    ++row_;
}

void XlsxExport::finish() {
    // The autofilter of the last sheet has to be set before the workbook closes.
    closeSheet();
    // book_ is cleared before closing so the destructor does not close it a second time, even when
    // check throws.
    lxw_workbook* book = book_;
    book_ = nullptr;
    check(workbook_close(book));
}

}  // namespace voltari
