// dump: the records of a table in physical order, as JSON Lines or CSV, with typed values.
//
// Speed matters here (tables of millions of records): records are read in large runs straight
// into a buffer and the table's RecordArea is pointed at each one in turn; field text is
// decoded through per-byte tables built once per code page, and nothing is allocated per
// field. Encrypted tables go through xbGetRec, which deciphers each record.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base64.h"
#include "command.h"
#include "output.h"
#include "record_printer.h"
#include "storage/bytes.h"
#include "storage/codepage.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Output buffer without per-character capacity checks: a writer asks for the most bytes it may
// write (need), then appends freely; full buffers go to stdout in one write.
class Sink {
  public:
    explicit Sink(std::size_t capacity = std::size_t{1} << 20) : buf_(capacity) {}
    ~Sink() { flush(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void need(std::size_t n) {
        if (buf_.size() - len_ >= n) return;
        flush();
        if (n > buf_.size()) buf_.resize(n);
    }
    void flush() {
        if (len_) std::fwrite(buf_.data(), 1, len_, stdout);
        len_ = 0;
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
    std::vector<char> buf_;
    std::size_t len_ = 0;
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

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

std::string_view trimBoth(std::string_view s) {
    s = trimRight(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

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

template <class Out>
void appendInt(Out& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

template <class Out>
void append2(Out& out, int v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

// "yyyymmdd" as "YYYY-MM-DD"; 1 written, 0 empty date, -1 not a date.
template <class Out>
int appendDate(Out& out, std::string_view raw) {
    if (raw.size() != 8) return trimRight(raw).empty() ? 0 : -1;
    if (trimRight(raw).empty() || raw == "00000000") return 0;
    for (char c : raw)
        if (!isDigit(c)) return -1;
    const int y = (raw[0] - '0') * 1000 + (raw[1] - '0') * 100 + (raw[2] - '0') * 10 + raw[3] - '0';
    const int m = (raw[4] - '0') * 10 + raw[5] - '0';
    const int d = (raw[6] - '0') * 10 + raw[7] - '0';
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return -1;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap)) return -1;
    out += '"';
    out.append(raw.data(), 4);
    out += '-';
    out.append(raw.data() + 4, 2);
    out += '-';
    out.append(raw.data() + 6, 2);
    out += '"';
    return 1;
}

// Julian day and milliseconds of a T field as "YYYY-MM-DDTHH:MM:SS[.mmm]".
template <class Out>
bool appendDateTime(Out& out, std::int32_t day, std::int32_t ms) {
    if (day <= 0 || ms < 0 || ms >= 86400000) return false;
    const CivilDate c = civilFromJulian(day);
    if (c.year < 1 || c.year > 9999) return false;
    char buf[40];
    int len = std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month,
                            c.day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    if (ms % 1000) len += std::snprintf(buf + len, sizeof buf - len, ".%03d", ms % 1000);
    out.append(buf, static_cast<std::size_t>(len));
    out += '"';
    return true;
}

enum class Kind { Text, Number, Date, Logical, MemoText, MemoBinary, Int, Double, Currency, Time };

struct Column {
    const XBR_DBFField* field;
    Kind kind;
    std::string jsonPrefix;  // `, "NAME": `
};

Kind kindOf(const XBR_DBFField& f, std::uint8_t version) {
    if (version == 0x30) {
        switch (f.type) {
            case 'I':
                return Kind::Int;
            case 'B':
                return Kind::Double;
            case 'Y':
                return Kind::Currency;
            case 'T':
                return Kind::Time;
            default:
                break;
        }
    }
    switch (f.type) {
        case 'N':
        case 'F':
            return Kind::Number;
        case 'D':
            return Kind::Date;
        case 'L':
            return Kind::Logical;
        case 'M':
            return Kind::MemoText;
        case 'B':
        case 'G':
            return Kind::MemoBinary;
        default:
            return Kind::Text;
    }
}

class Dumper {
  public:
    Dumper(XBO_dBaseFld& table, const CodePage& page, bool csv)
        : table_(table), bytes_(page), csv_(csv) {}

    std::vector<Column> columns;

    // The most bytes one record can take besides its memo texts (memo() asks for those).
    void prepare() {
        recordWorst_ = 64;
        for (const Column& c : columns) {
            recordWorst_ += c.jsonPrefix.size() + 2;
            if (c.kind != Kind::MemoText && c.kind != Kind::MemoBinary)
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

    // Writes the record RecordArea designates.
    void record(Sink& s, std::int64_t recno) {
        recno_ = recno;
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

    void warn(const Column& c, std::string_view what, std::string_view raw) {
        std::string text;
        bytes_.decode(text, raw);
        std::cerr << "voltari-cli dump: record " << recno_ << ", field " << c.field->name << ": "
                  << what << " '" << text << "'; written as text\n";
    }

    template <class Out>
    void rawText(Out& s, const Column& c, std::string_view raw, std::string_view what) {
        const std::string_view t = trimBoth(raw);
        ensure(s, t.size() * 6 + 2);
        warn(c, what, t);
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
            // A damaged memo or block number costs this value, not the dump.
            if (std::string_view(e.what()).find("could not be found") != std::string_view::npos)
                throw;
            rawText(s, c, table_.fieldBytes(n), e.what());
            return;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(memoBuffer_.data()),
                                     static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
        if (c.kind == Kind::MemoText) {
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
        const std::string_view raw = table_.fieldBytes(c.field->number);
        const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
        switch (c.kind) {
            case Kind::Text:
                bytes_.appendJson(s, trimRight(raw));
                return;
            case Kind::Number: {
                const std::string_view t = trimBoth(raw);
                if (t.empty()) {
                    s += "null";
                } else if (!appendJsonNumber(s, t)) {
                    rawText(s, c, raw, "not a number");
                }
                return;
            }
            case Kind::Date: {
                const int written = appendDate(s, raw);
                if (written == 0) s += "null";
                if (written < 0) rawText(s, c, raw, "not a date");
                return;
            }
            case Kind::Logical:
                switch (raw.empty() ? ' ' : raw[0]) {
                    case 'T':
                    case 't':
                    case 'Y':
                    case 'y':
                    case 'J':
                    case 'j':
                        s += "true";
                        return;
                    case 'F':
                    case 'f':
                    case 'N':
                    case 'n':
                        s += "false";
                        return;
                    case '?':
                    case ' ':
                    case '\0':
                        s += "null";
                        return;
                    default:
                        rawText(s, c, raw, "not a logical value");
                        return;
                }
            case Kind::MemoText:
            case Kind::MemoBinary:
                memo(s, c);
                return;
            case Kind::Int:
                if (raw.size() < 4) break;
                appendInt(s, static_cast<std::int32_t>(getLE32(p)));
                return;
            case Kind::Double: {
                if (raw.size() < 8) break;
                double d;
                std::memcpy(&d, p, 8);
                if (!std::isfinite(d)) {
                    s += "null";
                    return;
                }
                char buf[40];
                auto r = std::to_chars(buf, buf + sizeof buf, d);
                s.append(buf, static_cast<std::size_t>(r.ptr - buf));
                return;
            }
            case Kind::Currency: {
                if (raw.size() < 8) break;
                const auto v =
                    static_cast<std::int64_t>(getLE32(p) | (std::uint64_t{getLE32(p + 4)} << 32));
                // Exact: integer part and four decimals of the stored ten-thousandths.
                const std::uint64_t mag =
                    v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                if (v < 0) s += '-';
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, mag / 10000);
                s.append(buf, static_cast<std::size_t>(r.ptr - buf));
                const auto frac = static_cast<unsigned>(mag % 10000);
                s += '.';
                append2(s, static_cast<int>(frac / 100));
                append2(s, static_cast<int>(frac % 100));
                return;
            }
            case Kind::Time: {
                if (raw.size() < 8) break;
                const auto day = static_cast<std::int32_t>(getLE32(p));
                const auto ms = static_cast<std::int32_t>(getLE32(p + 4));
                if (day == 0 && ms == 0) {
                    s += "null";
                    return;
                }
                if (!appendDateTime(s, day, ms)) {
                    char hex[20];
                    std::snprintf(hex, sizeof hex, "%08x %08x", static_cast<unsigned>(day),
                                  static_cast<unsigned>(ms));
                    warn(c, "not a date and time", hex);
                    s += '"';
                    s += hex;
                    s += '"';
                }
                return;
            }
        }
        // A raw number field shorter than its type: nothing sensible to decode.
        rawText(s, c, raw, "field too short for its type");
    }

    XBO_dBaseFld& table_;
    ByteTable bytes_;
    bool csv_;
    std::int64_t recno_ = 0;
    std::size_t recordWorst_ = 0;
    std::string scratch_;
    std::string cell_;
    std::string line_;
    std::vector<std::uint8_t> memoBuffer_;
};

// The dumper of a table for the options --format, --codepage and --fields.
std::unique_ptr<Dumper> makeDumper(XBO_dBaseFld& table, const ParsedArgs& parsed) {
    const std::string format = parsed.value("format", "jsonl");
    if (format != "jsonl" && format != "csv") throw UsageError{"--format is jsonl or csv"};
    const CodePage& page = tableCodePage(table, parsed);
    auto dumper = std::make_unique<Dumper>(table, page, format == "csv");
    std::vector<int> chosen;
    if (parsed.has("fields")) {
        const std::string list = parsed.value("fields");
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = list.find(',', start);
            const std::string name =
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const int n = table.xbFieldNo(name);
            if (n == 0) throw UsageError{"no field " + name};
            chosen.push_back(n);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        for (std::size_t i = 1; i <= table.fieldCount(); ++i) chosen.push_back(static_cast<int>(i));
    }
    for (int n : chosen) {
        const XBR_DBFField& f = table.fields()[n - 1];
        Column c{&f, kindOf(f, table.tableType()), ", "};
        std::string name;
        ByteTable(page).decode(name, f.name);
        appendJsonString(c.jsonPrefix, name);
        c.jsonPrefix += ": ";
        dumper->columns.push_back(std::move(c));
    }
    dumper->prepare();
    return dumper;
}

// The records of an index tag's order, or those of the physical order that the filter keeps.
int dumpSelected(XBO_dBHandler& table, const ParsedArgs& parsed, Dumper& dumper, Sink& out) {
    const bool noDeleted = parsed.has("no-deleted");
    XBobjIndexTag* tag = openIndexes(table, parsed);
    RecordFilter filter(table, parsed);
    const std::int64_t count = table.recordCount();
    auto emit = [&](std::int64_t n) {
        if (n < 1 || n > count) return;
        table.XBO_dBaseFld::xbGetRec(n);
        if (noDeleted && table.xbDelFlag()) return;
        if (!filter.accepts()) return;
        dumper.record(out, n);
    };
    if (tag) {
        for (std::int32_t n = tag->KeyRead(ReadTop); !tag->TagEOF; n = tag->KeyRead(ReadNext))
            emit(n);
    } else {
        for (std::int64_t n = 1; n <= count; ++n) emit(n);
    }
    return kExitOk;
}

int runDump(const std::vector<std::string>& args) {
    ParsedArgs parsed =
        parseArgs(args, {"format", "codepage", "fields", "password-file", "index", "tag", "filter"},
                  {"no-deleted"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    if (parsed.has("tag") && !parsed.has("index")) throw UsageError{"--tag needs --index"};
    const bool noDeleted = parsed.has("no-deleted");

    auto table = openTableForReading(parsed.positional[0], parsed);
    auto dumper = makeDumper(*table, parsed);
    Sink out;
    dumper->header(out);
    if (parsed.has("index") || parsed.has("filter"))
        return dumpSelected(*table, parsed, *dumper, out);
    const std::int64_t count = table->recordCount();
    const std::uint32_t length = table->recordLength();
    // Runs of records read at once; each gets one spare byte for the record area's end mark.
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 20) / (length + 1));
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun) * length + 1);
    for (std::int64_t first = 1; first <= count; first += perRun) {
        const std::int64_t want = std::min(perRun, count - first + 1);
        const std::int64_t records = table->xbReadRecords(first, want, run);
        for (std::int64_t i = 0; i < records; ++i) {
            auto* rec = run.data() + i * length;
            if (noDeleted && rec[0] == '*') continue;
            XBRecordAreaScope area(*table, std::span<std::uint8_t>(rec, length + 1));
            dumper->record(out, first + i);
        }
        if (records < want) break;  // the file was cut short meanwhile
    }
    return kExitOk;
}

}  // namespace

struct RecordPrinter::Impl {
    std::unique_ptr<Dumper> dumper;
    Sink out;
};

RecordPrinter::RecordPrinter(XBO_dBaseFld& table, const ParsedArgs& args)
    : impl_(std::make_unique<Impl>()) {
    impl_->dumper = makeDumper(table, args);
    impl_->dumper->header(impl_->out);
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
                      "[--fields A,B,...] [--index FILE [--tag NAME]] [--filter EXPR] "
                      "[--password-file FILE]",
                      "Prints the records in physical or index order with typed values, text as "
                      "UTF-8; --filter keeps the records for which the expression is true.",
                      runDump}};

}  // namespace
}  // namespace voltari::cli
