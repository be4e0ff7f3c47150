/*
 * Turns the current record's field bytes into typed ExportValues. The constructor fixes the
 * columns from the chosen 1-based field numbers, or from every field when none are chosen. read
 * then resets one value per column and fills it through readOne, which branches on the column's
 * field kind. A value that does not convert becomes trimmed text or Null, with a reason in
 * `problem`. memo_ and scratch_ are buffers reused from value to value.
 */
#include "exchange/export_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "storage/dates.h"
#include "storage/globals.h"

namespace voltari {
namespace {

// Drops trailing blanks and NUL bytes; trimBoth also drops leading blanks, but not leading NULs.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

std::string_view trimBoth(std::string_view s) {
    s = trimRight(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// "YYYY-MM-DDTHH:MM:SS[.mmm]" into its parts.
void splitDateTime(ExportValue& v) {
    const std::string& t = v.text;
    // A shorter text leaves the date and time parts as they were.
    if (t.size() < 19) return;
    v.year = std::atoi(t.substr(0, 4).c_str());
    v.month = std::atoi(t.substr(5, 2).c_str());
    v.day = std::atoi(t.substr(8, 2).c_str());
    v.hour = std::atoi(t.substr(11, 2).c_str());
    v.minute = std::atoi(t.substr(14, 2).c_str());
    // The seconds take everything from offset 17, so a ".mmm" fraction is kept in `second`.
    v.second = std::strtod(t.substr(17).c_str(), nullptr);
}

}  // namespace

ExportReader::ExportReader(XBO_dBaseFld& table, const CodePage& page,
                           const std::vector<int>& fields)
    : table_(table), page_(page) {
    std::vector<int> chosen = fields;
    if (chosen.empty())
        for (std::size_t i = 1; i <= table.fieldCount(); ++i) chosen.push_back(static_cast<int>(i));
    for (int n : chosen) {
        // Field numbers count from 1, hence n - 1.
        const XBR_DBFField& f = table.fields()[n - 1];
        ExportColumn c;
        c.field = n;
        c.name = page.decode(f.name);
        c.type = f.type;
        c.kind = fieldKindOf(f.type, table.tableType());
        c.length = f.length;
        c.decimals = f.decimals;
        columns_.push_back(std::move(c));
    }
}

void ExportReader::read(std::vector<ExportValue>& values) {
    // The vector is reused from record to record. Each value is reset before readOne because
    // readOne returns early for an empty field, which must then read as Null. The date and time
    // parts are not reset here.
    values.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ExportValue& v = values[i];
        v.kind = ExportValue::Kind::Null;
        v.text.clear();
        v.problem.clear();
        v.integral = false;
        readOne(columns_[i], v);
    }
}

void ExportReader::readOne(const ExportColumn& c, ExportValue& v) {
    using K = ExportValue::Kind;
    const std::string_view raw = table_.fieldBytes(c.field);
    auto asText = [&](std::string_view what) {
        v.kind = K::Text;
        // The raw bytes are trimmed on both sides, decoded, and given the reason as their problem.
        page_.decode(trimBoth(raw), v.text);
        v.problem = what;
    };
    switch (c.kind) {
        case FieldKind::Text:
            v.kind = K::Text;
            // Text fields keep their leading blanks; only trailing blanks and NULs go.
            page_.decode(trimRight(raw), v.text);
            return;
        case FieldKind::Number: {
            const NumberView n = viewNumber(raw);
            if (n.state == ViewState::Empty) return;
            if (n.state == ViewState::Invalid) return asText("not a number");
            v.kind = K::Number;
            v.text.assign(n.text);
            // For example, "+42" becomes text "42" with integer 42 and integral true. "4.50" stops
            // from_chars at the point, so integral stays false.
            if (!v.text.empty() && v.text[0] == '+') v.text.erase(0, 1);
            v.real = static_cast<double>(n.value);
            const char* b = v.text.data();
            const auto r = std::from_chars(b, b + v.text.size(), v.integer);
            v.integral = r.ec == std::errc() && r.ptr == b + v.text.size();
            return;
        }
        case FieldKind::Date: {
            const StoredDate d = parseStoredDate(raw);
            if (d.state == StoredDate::State::Empty) return;
            if (d.state == StoredDate::State::Invalid) return asText("not a date");
            v.kind = K::Date;
            v.year = d.date.year;
            v.month = d.date.month;
            v.day = d.date.day;
            v.hour = v.minute = 0;
            v.second = 0;
            // Holds the ten characters of "YYYY-MM-DD" and the terminator.
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
            v.text = buf;
            return;
        }
        case FieldKind::Logical: {
            const LogicalView l = viewLogical(raw);
            if (l.state == ViewState::Invalid) return asText("not a logical value");
            if (l.state == ViewState::Empty) return;
            v.kind = K::Logical;
            v.logical = l.value;
            return;
        }
        case FieldKind::MemoText:
        case FieldKind::MemoBinary: {
            std::int64_t size = 0;
            try {
                size = table_.xbMemoSizeN(c.field);
                // memo_ is reused for every memo, and a negative size counts as zero.
                memo_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
                if (size > 0) table_.xbMemoLoadN(c.field, memo_.data(), size);
            } catch (const EXbaseError& e) {
                // The memo file itself gone ends the export; a damaged memo costs this value.
                if (e.id() == _xbErrNoSuchFile || e.id() == _xbErrResetFailed) throw;
                // Any other engine error makes only this value Null, with the error's text as the
                // problem, and the export goes on.
                v.kind = K::Null;
                v.problem = e.what();
                return;
            }
            // A view into memo_; the text or blob below takes its own copy before the next memo
            // read overwrites the buffer.
            const std::string_view bytes(reinterpret_cast<const char*>(memo_.data()),
                                         static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
            if (c.kind == FieldKind::MemoText) {
                v.kind = K::Text;
                page_.decode(bytes, v.text);
            } else {
                v.kind = K::Blob;
                // A blob keeps its raw bytes, not decoded through the code page.
                v.text.assign(bytes);
            }
            return;
        }
        case FieldKind::Integer:
        case FieldKind::Double:
        case FieldKind::Currency:
        case FieldKind::DateTime: {
            scratch_.clear();
            const ViewState state = appendRawText(c.kind, raw, scratch_);
            if (state == ViewState::Empty) return;
            if (state == ViewState::Invalid) {
                // An invalid Double stays Null, with a problem but no text.
                if (c.kind == FieldKind::Double) {
                    v.problem = "not a finite number";
                    return;
                }
                v.kind = K::Text;
                v.text = scratch_;
                v.problem = c.kind == FieldKind::DateTime ? "not a date and time"
                                                          : "field too short for its type";
                return;
            }
            v.text = scratch_;
            if (c.kind == FieldKind::Integer) {
                v.kind = K::Integer;
                std::from_chars(v.text.data(), v.text.data() + v.text.size(), v.integer);
            } else if (c.kind == FieldKind::DateTime) {
                v.kind = K::DateTime;
                splitDateTime(v);
            } else {
                // Currency goes out as a Number, keeping its digits as text, while Double goes out
                // as Real.
                v.kind = c.kind == FieldKind::Currency ? K::Number : K::Real;
                v.real = std::strtod(v.text.c_str(), nullptr);
            }
            return;
        }
    }
}

}  // namespace voltari
