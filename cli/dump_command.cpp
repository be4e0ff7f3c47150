// dump: the records of a table in physical order, as JSON Lines or CSV, with typed values.
//
// Speed matters here (tables of millions of records): records are read in large runs straight
// into a buffer and the table's RecordArea is pointed at each one in turn; field text is
// decoded through per-byte tables built once per code page, and nothing is allocated per
// field. Encrypted tables go through xbGetRec, which deciphers each record. What a field's
// bytes mean is the engine's typed field view (storage/field_view.h); this file only writes.
//
// Output goes out whole records at a time: a failure (an engine error, a failed write) never
// leaves half a line. A value that does not convert, or a memo that cannot be read, is a
// warning on standard error, and the dump ends with status 4 after every record.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include "command.h"
#include "exchange/base64.h"
#include "output.h"
#include "record_printer.h"
#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/codepage.h"
#include "storage/dbf_fields.h"
#include "storage/field_view.h"
#include "storage/globals.h"
#include "storage/vfp_build.h"
#include "table/ordered_pass.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Output buffer without per-character capacity checks: a writer asks for the most bytes it may
// write (need), then appends freely. Bytes go to stdout only up to the end of the last whole
// record; a record abandoned half-way is dropped. The bytes go to standard output unless
// another writer is given (an export into a file).
class Sink {
  public:
    explicit Sink(RecordPrinter::Writer writer = writeOutput,
                  std::size_t capacity = std::size_t{1} << 20)
        : write_(std::move(writer)), buf_(capacity) {}
    // A failed write here is seen again by finishOutput at the command's end.
    ~Sink() {
        try {
            abandonRecord();
            flush();
        } catch (const OutputError&) {
        }
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void beginRecord() { recordStart_ = len_; }
    void endRecord() { recordStart_ = kNoRecord; }
    void abandonRecord() {
        if (recordStart_ != kNoRecord) len_ = recordStart_;
        recordStart_ = kNoRecord;
    }

    void need(std::size_t n) {
        if (buf_.size() - len_ >= n) return;
        flush();
        if (buf_.size() - len_ < n) buf_.resize(len_ + n);
    }
    // Writes the whole records held; a record being built moves to the front.
    void flush() {
        const std::size_t whole = recordStart_ == kNoRecord ? len_ : recordStart_;
        if (whole) write_(buf_.data(), whole);
        std::memmove(buf_.data(), buf_.data() + whole, len_ - whole);
        len_ -= whole;
        if (recordStart_ != kNoRecord) recordStart_ = 0;
    }
    Sink& operator+=(char c) {
        buf_[len_++] = c;
        return *this;
    }
    Sink& operator+=(std::string_view v) {
        append(v.data(), v.size());
        return *this;
    }
    void append(const char* p, std::size_t n) {
        if (n == 0) return;  // an empty view may carry a null pointer
        std::memcpy(buf_.data() + len_, p, n);
        len_ += n;
    }
    void append(std::string_view v) { append(v.data(), v.size()); }
    std::size_t size() const { return len_; }
    // Back to an earlier size of the same record (never across a need).
    void resize(std::size_t n) { len_ = n; }

  private:
    static constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);
    RecordPrinter::Writer write_;
    std::vector<char> buf_;
    std::size_t len_ = 0;
    std::size_t recordStart_ = kNoRecord;
};

// How each byte of the table's code page is written: UTF-8, JSON-escaped where JSON needs it.
struct ByteTable {
    std::array<std::array<char, 8>, 256> json{};
    std::array<std::uint8_t, 256> jsonLength{};
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<std::uint8_t, 256> utf8Length{};
    std::array<bool, 256> plain{};  // written as the byte itself in JSON

    explicit ByteTable(const CodePage& page) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            std::string_view u = page.utf8(byte);
            if (b == 0) u = std::string_view("\0", 1);
            std::memcpy(utf8[b].data(), u.data(), u.size());
            utf8Length[b] = static_cast<std::uint8_t>(u.size());
            std::string j;
            if (u.size() == 1) {
                const auto c = static_cast<unsigned char>(u[0]);
                switch (c) {
                    case '"':
                        j = "\\\"";
                        break;
                    case '\\':
                        j = "\\\\";
                        break;
                    case '\n':
                        j = "\\n";
                        break;
                    case '\r':
                        j = "\\r";
                        break;
                    case '\t':
                        j = "\\t";
                        break;
                    case '\b':
                        j = "\\b";
                        break;
                    case '\f':
                        j = "\\f";
                        break;
                    default:
                        if (c < 0x20 || c == 0x7F) {
                            j = "\\u00";
                            j += kHex[c >> 4];
                            j += kHex[c & 15];
                        } else {
                            j = u;
                        }
                }
            } else {
                j = u;
            }
            std::memcpy(json[b].data(), j.data(), j.size());
            jsonLength[b] = static_cast<std::uint8_t>(j.size());
            plain[b] = j.size() == 1 && j[0] == static_cast<char>(b);
        }
    }

    template <class Out>
    void appendJson(Out& out, std::string_view bytes) const {
        out += '"';
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* run = p;
            while (p < end && plain[static_cast<std::uint8_t>(*p)]) ++p;
            out.append(run, static_cast<std::size_t>(p - run));
            if (p < end) {
                const auto b = static_cast<std::uint8_t>(*p++);
                out.append(json[b].data(), jsonLength[b]);
            }
        }
        out += '"';
    }

    void decode(std::string& out, std::string_view bytes) const {
        for (unsigned char b : bytes) out.append(utf8[b].data(), utf8Length[b]);
    }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Writes the number stored as `text` (trimmed, not empty) as a JSON number with its own
// digits: a "+" and superfluous leading zeros go, ".5" gains its 0 and "5." loses its point.
// False when the text is not a number.
template <class Out>
bool appendJsonNumber(Out& out, std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    const std::size_t mark = out.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') out += '-';
        ++i;
    }
    std::size_t intStart = i;
    while (i < n && isDigit(text[i])) ++i;
    std::string_view intPart = text.substr(intStart, i - intStart);
    std::string_view fracPart;
    if (i < n && text[i] == '.') {
        const std::size_t f = ++i;
        while (i < n && isDigit(text[i])) ++i;
        fracPart = text.substr(f, i - f);
    }
    if (intPart.empty() && fracPart.empty()) {
        out.resize(mark);
        return false;
    }
    std::string_view expPart;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        const std::size_t e = i++;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < n && isDigit(text[i])) ++i;
        if (i == digits) {
            out.resize(mark);
            return false;
        }
        expPart = text.substr(e, i - e);
    }
    if (i != n) {
        out.resize(mark);
        return false;
    }
    while (intPart.size() > 1 && intPart[0] == '0') intPart.remove_prefix(1);
    if (intPart.empty()) intPart = "0";
    out.append(intPart);
    if (!fracPart.empty()) {
        out += '.';
        out.append(fracPart);
    }
    out.append(expPart);
    return true;
}

// A date in range as "YYYY-MM-DD" with its quotes; formatted printing here cost a fifth of a
// whole dump.
template <class Out>
void appendIsoDate(Out& out, int year, int month, int day) {
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) {
        char buf[48];
        const int len = std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", year, month, day);
        out.append(buf, static_cast<std::size_t>(len));
        return;
    }
    const char text[12] = {'"',
                           static_cast<char>('0' + year / 1000),
                           static_cast<char>('0' + year / 100 % 10),
                           static_cast<char>('0' + year / 10 % 10),
                           static_cast<char>('0' + year % 10),
                           '-',
                           static_cast<char>('0' + month / 10),
                           static_cast<char>('0' + month % 10),
                           '-',
                           static_cast<char>('0' + day / 10),
                           static_cast<char>('0' + day % 10),
                           '"'};
    out.append(text, sizeof text);
}

// Blanks, an optional "-", at most 18 digits with at most one point among them, blanks: a
// value that every reader of numbers accepts, written with appendJsonNumber's rules. False
// (and nothing written) for anything else, which then takes the full path.
template <class Out>
bool appendPlainNumber(Out& out, std::string_view raw) {
    std::size_t b = 0, e = raw.size();
    while (b < e && raw[b] == ' ') ++b;
    while (e > b && raw[e - 1] == ' ') --e;
    const std::string_view t = raw.substr(b, e - b);
    std::size_t i = t.size() && t[0] == '-' ? 1 : 0;
    int digits = 0, points = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (isDigit(t[k]))
            ++digits;
        else if (t[k] == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || digits > 18 || points > 1) return false;
    return appendJsonNumber(out, t);
}

template <class Out>
void appendInt(Out& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

struct Column {
    const XBR_DBFField* field;
    FieldKind kind;
    std::string jsonPrefix;  // `, "NAME": `
    // Visual FoxPro: the field's bits in the record's null flags.
    std::optional<int> nullBit = std::nullopt;
    std::optional<int> shorterBit = std::nullopt;
};

class Dumper {
  public:
    Dumper(XBO_dBaseFld& table, const CodePage& page, bool csv)
        : table_(table), bytes_(page), csv_(csv) {}

    std::vector<Column> columns;
    std::string command = "dump";  // names the command in warnings
    // The table's "_NullFlags" field (Visual FoxPro), or null.
    const XBR_DBFField* nullFlags_ = nullptr;

    // The most bytes one record can take besides its memo texts (memo() asks for those).
    void prepare() {
        recordWorst_ = 64;
        for (const Column& c : columns) {
            recordWorst_ += c.jsonPrefix.size() + 2;
            if (c.kind != FieldKind::MemoText && c.kind != FieldKind::MemoBinary)
                recordWorst_ += std::size_t{c.field->length} * 6 + 64;
        }
        if (csv_) recordWorst_ *= 2;  // quoting can double a cell
    }

    void header(Sink& out) {
        if (!csv_) return;
        std::string s;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i) s += ',';
            scratch_.clear();
            bytes_.decode(scratch_, columns[i].field->name);
            appendCsvCell(s, scratch_);
        }
        s += '\n';
        out.need(s.size());
        out.append(s);
    }

    std::int64_t warnings() const { return warnings_; }

    // Writes the record RecordArea designates.
    void record(Sink& s, std::int64_t recno) {
        recno_ = recno;
        s.beginRecord();
        s.need(recordWorst_);
        if (!csv_) {
            s += std::string_view("{\"_recno\": ");
            appendInt(s, recno);
            s += table_.xbDelFlag() ? std::string_view(", \"_deleted\": true")
                                    : std::string_view(", \"_deleted\": false");
            for (const Column& c : columns) {
                s += c.jsonPrefix;
                value(s, c);
            }
            s += '}';
        } else {
            line_.clear();
            bool first = true;
            for (const Column& c : columns) {
                if (!first) line_ += ',';
                first = false;
                cell_.clear();
                value(cell_, c);
                csvFromJson(line_, cell_);
            }
            s.need(line_.size() + 1);
            s.append(line_);
        }
        s += '\n';
        s.endRecord();
    }

  private:
    // The CSV cell of a JSON value: strings unquoted and unescaped, null empty.
    void csvFromJson(std::string& s, std::string_view json) {
        if (json == "null") return;
        if (json.empty() || json[0] != '"') {
            s.append(json);
            return;
        }
        scratch_.clear();
        for (std::size_t i = 1; i + 1 < json.size(); ++i) {
            char c = json[i];
            if (c != '\\') {
                scratch_ += c;
                continue;
            }
            c = json[++i];
            switch (c) {
                case 'n':
                    scratch_ += '\n';
                    break;
                case 'r':
                    scratch_ += '\r';
                    break;
                case 't':
                    scratch_ += '\t';
                    break;
                case 'b':
                    scratch_ += '\b';
                    break;
                case 'f':
                    scratch_ += '\f';
                    break;
                case 'u': {
                    // Only \u00XX is written.
                    int v = 0;
                    std::from_chars(json.data() + i + 3, json.data() + i + 5, v, 16);
                    scratch_ += static_cast<char>(v);
                    i += 4;
                    break;
                }
                default:
                    scratch_ += c;
            }
        }
        appendCsvCell(s, scratch_);
    }

    void warn(const Column& c, std::string_view what, std::string_view raw, std::string_view as) {
        ++warnings_;
        std::string text;
        bytes_.decode(text, raw);
        std::cerr << "voltari-cli " << command << ": record " << recno_ << ", field "
                  << c.field->name << ": " << what << " '" << text << "'; written as " << as
                  << "\n";
    }

    template <class Out>
    void rawText(Out& s, const Column& c, std::string_view raw, std::string_view what) {
        const std::string_view t = trimFill(raw);
        ensure(s, t.size() * 6 + 2);
        warn(c, what, t, "text");
        bytes_.appendJson(s, t);
    }

    static void ensure(Sink& s, std::size_t n) { s.need(n); }
    static void ensure(std::string&, std::size_t) {}

    template <class Out>
    void memo(Out& s, const Column& c) {
        const int n = c.field->number;
        std::int64_t size = 0;
        try {
            size = table_.xbMemoSizeN(n);
            memoBuffer_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
            if (size > 0) table_.xbMemoLoadN(n, memoBuffer_.data(), size);
        } catch (const EXbaseError& e) {
            // The memo file itself gone or taken away meanwhile ends the dump; a damaged memo
            // or block number costs this value only, never shown as its block number.
            if (e.id() == _xbErrNoSuchFile || e.id() == _xbErrResetFailed) throw;
            warn(c, e.what(), trimFill(table_.fieldBytes(n)), "null");
            s += "null";
            return;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(memoBuffer_.data()),
                                     static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
        if (c.kind == FieldKind::MemoText) {
            ensure(s, bytes.size() * 6 + 2 + recordWorst_);
            bytes_.appendJson(s, bytes);
        } else {
            scratch_.clear();
            appendBase64(scratch_, bytes);
            ensure(s, scratch_.size() + 2 + recordWorst_);
            s += '"';
            s += std::string_view(scratch_);
            s += '"';
        }
    }

    template <class Out>
    void value(Out& s, const Column& c) {
        std::string_view raw = table_.fieldBytes(c.field->number);
        if (nullFlags_) {
            const auto record = table_.recordArea();
            if (c.nullBit && vfpFlagSet(*nullFlags_, record, *c.nullBit)) {
                s += "null";
                return;
            }
            // A variable field's value shorter than the field: its length in the last byte.
            if (c.shorterBit && vfpFlagSet(*nullFlags_, record, *c.shorterBit) && !raw.empty())
                raw = raw.substr(0, std::min<std::size_t>(static_cast<std::uint8_t>(raw.back()),
                                                          raw.size() - 1));
        }
        switch (c.kind) {
            case FieldKind::Text:
                bytes_.appendJson(s, trimTrailingFill(raw));
                return;
            case FieldKind::Number: {
                // What fields nearly always hold is written as it stands, without converting it.
                if (appendPlainNumber(s, raw)) return;
                const NumberView v = viewNumber(raw);
                if (v.state == ViewState::Empty) {
                    s += "null";
                } else if (v.state == ViewState::Invalid || !appendJsonNumber(s, v.text)) {
                    rawText(s, c, raw, "not a number");
                }
                return;
            }
            case FieldKind::Date: {
                const StoredDate d = parseStoredDate(raw);
                if (d.state == StoredDate::State::Empty) {
                    s += "null";
                } else if (d.state == StoredDate::State::Invalid) {
                    rawText(s, c, raw, "not a date");
                } else {
                    appendIsoDate(s, d.date.year, d.date.month, d.date.day);
                }
                return;
            }
            case FieldKind::Logical: {
                const LogicalView v = viewLogical(raw);
                if (v.state == ViewState::Invalid)
                    rawText(s, c, raw, "not a logical value");
                else if (v.state == ViewState::Empty)
                    s += "null";
                else
                    s += v.value ? std::string_view("true") : std::string_view("false");
                return;
            }
            case FieldKind::MemoText:
            case FieldKind::MemoBinary:
                memo(s, c);
                return;
            case FieldKind::Integer:
            case FieldKind::Double:
            case FieldKind::Currency:
            case FieldKind::DateTime: {
                rawScratch_.clear();
                const ViewState state = appendRawText(c.kind, raw, rawScratch_);
                if (state == ViewState::Empty) {
                    s += "null";
                } else if (state == ViewState::Value) {
                    const bool quoted = c.kind == FieldKind::DateTime;
                    if (quoted) s += '"';
                    s += std::string_view(rawScratch_);
                    if (quoted) s += '"';
                } else if (c.kind == FieldKind::Double) {
                    s += "null";  // infinities and NaN have no JSON number
                } else if (c.kind == FieldKind::DateTime) {
                    warn(c, "not a date and time", rawScratch_, "text");
                    s += '"';
                    s += std::string_view(rawScratch_);
                    s += '"';
                } else {
                    // A raw number field shorter than its type: nothing sensible to decode.
                    rawText(s, c, raw, "field too short for its type");
                }
                return;
            }
        }
    }

    XBO_dBaseFld& table_;
    ByteTable bytes_;
    bool csv_;
    std::int64_t recno_ = 0;
    std::size_t recordWorst_ = 0;
    std::string scratch_;
    std::string cell_;
    std::string line_;
    std::string rawScratch_;
    std::int64_t warnings_ = 0;
    std::vector<std::uint8_t> memoBuffer_;
};

// A whole number of at least `least` given for `option`; a usage error otherwise.
std::int64_t countOption(const ParsedArgs& parsed, const std::string& option, std::int64_t least,
                         std::int64_t fallback) {
    if (!parsed.has(option)) return fallback;
    const std::string text = parsed.value(option);
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < least)
        throw UsageError{"--" + option + " must be a whole number of at least " +
                         std::to_string(least) + ", got " + text};
    return v;
}

// The dumper of a table for the options --format, --codepage and --fields.
std::unique_ptr<Dumper> makeDumper(XBO_dBaseFld& table, const ParsedArgs& parsed) {
    const std::string format = parsed.value("format", "jsonl");
    if (format != "jsonl" && format != "csv") throw UsageError{"--format is jsonl or csv"};
    const CodePage& page = tableCodePage(table, parsed);
    auto dumper = std::make_unique<Dumper>(table, page, format == "csv");
    std::vector<int> chosen = chosenFields(table, parsed);
    if (chosen.empty()) {
        // The system fields of Visual FoxPro tables (the null flags) are no user data.
        for (std::size_t i = 1; i <= table.fieldCount(); ++i)
            if (!(table.tableType() == 0x30 && (table.fields()[i - 1].raw[18] & kVfpFieldSystem)))
                chosen.push_back(static_cast<int>(i));
    }
    const std::vector<VfpNullBits> nullBits =
        table.tableType() == 0x30 ? vfpNullBits(table.fields()) : std::vector<VfpNullBits>();
    if (table.tableType() == 0x30) dumper->nullFlags_ = vfpNullFlagsField(table.fields());
    bool memoColumns = false;
    for (int n : chosen) {
        const XBR_DBFField& f = table.fields()[n - 1];
        Column c{&f, fieldKindOf(f.type, table.tableType()), ", "};
        if (!nullBits.empty()) {
            c.nullBit = nullBits[n - 1].nullBit;
            c.shorterBit = nullBits[n - 1].shorterBit;
        }
        memoColumns =
            memoColumns || c.kind == FieldKind::MemoText || c.kind == FieldKind::MemoBinary;
        std::string name;
        ByteTable(page).decode(name, f.name);
        appendJsonString(c.jsonPrefix, name);
        c.jsonPrefix += ": ";
        dumper->columns.push_back(std::move(c));
    }
    // A memo file that is missing or held by another program fails the dump before any output,
    // rather than half-way or as a column of block numbers.
    if (memoColumns) table.xbMemoObject();
    dumper->prepare();
    return dumper;
}

// The records of the handler's view: an index tag's order or physical order (from `start`),
// without deleted records on request, kept by the filter; at most `limit` of them.
int dumpSelected(XBO_dBHandler& table, const ParsedArgs& parsed, Dumper& dumper, Sink& out,
                 std::int64_t start, std::int64_t limit) {
    if (!openIndexes(table, parsed)) table.xbSetTagTo("");
    table.UseDeleted = !parsed.has("no-deleted");
    if (parsed.has("filter")) {
        table.xbSetFilterExpr(expressionText(table, parsed, parsed.value("filter")), false, true);
        table.xbSetFilterActive(true);
    }
    if (table.currentTag() && !parsed.has("filter") && start <= 1) {
        std::int64_t printed = 0;
        if (limit > 0)
            forEachInTagOrder(table, *table.currentTag(), !table.UseDeleted, [&](std::int32_t r) {
                dumper.record(out, r);
                return ++printed < limit;
            });
        out.flush();
        return dumper.warnings() > 0 ? kExitWarnings : kExitOk;
    }
    // Next continues from the current record, so the walk from `start` begins on the record
    // before it, which a read by number delivers whatever the filter says.
    if (start > 1 && start - 1 <= table.recordCount()) {
        table.xbGetRec(start - 1);
        table.xbGetRec(ReadNext);
    } else if (start > 1) {
        return kExitOk;
    } else {
        table.xbGetRec(ReadTop);
    }
    for (std::int64_t printed = 0; table.OnRecord && printed < limit; ++printed) {
        dumper.record(out, table.currentRecord());
        table.xbGetRec(ReadNext);
    }
    out.flush();
    return dumper.warnings() > 0 ? kExitWarnings : kExitOk;
}

int runDump(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args,
                                  {"format", "codepage", "fields", "password-file", "index", "tag",
                                   "filter", "start", "count"},
                                  {"no-deleted"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    if (parsed.has("tag") && !parsed.has("index")) throw UsageError{"--tag needs --index"};
    if (parsed.has("start") && parsed.has("index"))
        throw UsageError{"--start counts records in physical order, not with --index"};
    const bool noDeleted = parsed.has("no-deleted");
    const std::int64_t start = countOption(parsed, "start", 1, 1);
    const std::int64_t limit =
        countOption(parsed, "count", 0, std::numeric_limits<std::int64_t>::max());

    auto table = openTableForReading(parsed.positional[0], parsed);
    // A missing structural index (reported by the open) and a file whose size disagrees with
    // its header leave the dump whole but not the whole story: status 4 after it.
    const std::vector<std::string> problems = tableFileProblems(*table);
    for (const std::string& p : problems) std::cerr << "voltari-cli: warning: " << p << "\n";
    const bool warned = !problems.empty() || !table->openWarnings().empty();
    auto dumper = makeDumper(*table, parsed);
    Sink out;
    dumper->header(out);
    if (parsed.has("index") || parsed.has("filter")) {
        const int status = dumpSelected(*table, parsed, *dumper, out, start, limit);
        return warned && status == kExitOk ? kExitWarnings : status;
    }
    const std::int64_t count = table->recordCount();
    const std::uint32_t length = table->recordLength();
    // The records start .. last, reached by their offsets without reading the ones before,
    // in runs read at once (decrypted); each gets one spare byte for the record area's end mark.
    const std::int64_t last = limit >= count - start + 1 ? count : start + limit - 1;
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 20) / (length + 1));
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun) * length + 1);
    for (std::int64_t first = start; first <= last; first += perRun) {
        const std::int64_t want = std::min(perRun, last - first + 1);
        const std::int64_t records = table->xbReadRecords(first, want, run);
        for (std::int64_t i = 0; i < records; ++i) {
            auto* rec = run.data() + i * length;
            if (noDeleted && rec[0] == '*') continue;
            XBRecordAreaScope area(*table, std::span<std::uint8_t>(rec, length + 1));
            dumper->record(out, first + i);
        }
        if (records < want) break;  // the file was cut short meanwhile
    }
    out.flush();
    return dumper->warnings() > 0 || warned ? kExitWarnings : kExitOk;
}

}  // namespace

struct RecordPrinter::Impl {
    explicit Impl(Writer writer) : out(std::move(writer)) {}
    std::unique_ptr<Dumper> dumper;
    Sink out;
};

RecordPrinter::RecordPrinter(XBO_dBaseFld& table, const ParsedArgs& args)
    : RecordPrinter(table, args, writeOutput) {}

RecordPrinter::RecordPrinter(XBO_dBaseFld& table, const ParsedArgs& args, Writer writer)
    : impl_(std::make_unique<Impl>(std::move(writer))) {
    impl_->dumper = makeDumper(table, args);
    impl_->dumper->header(impl_->out);
}

void RecordPrinter::setCommand(const std::string& name) {
    impl_->dumper->command = name;
}

std::int64_t RecordPrinter::warnings() const {
    return impl_->dumper->warnings();
}

RecordPrinter::~RecordPrinter() = default;

void RecordPrinter::print(std::int64_t recno) {
    impl_->dumper->record(impl_->out, recno);
}

void RecordPrinter::printLine(std::string_view line) {
    impl_->out.need(line.size() + 1);
    impl_->out.append(line);
    impl_->out += '\n';
}

void RecordPrinter::flush() {
    impl_->out.flush();
}

namespace {

RegisterCommand dump{{"dump",
                      "dump TABLE [--format jsonl|csv] [--no-deleted] [--codepage NAME] "
                      "[--fields A,B,...] [--start RECNO] [--count N] [--index FILE [--tag NAME]] "
                      "[--filter EXPR] [--password-file FILE]",
                      "Prints the records in physical or index order with typed values, text as "
                      "UTF-8; --filter keeps the records for which the expression is true.",
                      runDump}};

}  // namespace
}  // namespace voltari::cli
