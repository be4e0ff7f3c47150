#include "table/table_source.h"

#include <unistd.h>

#include <algorithm>

#include "index/memory_index.h"
#include "services/texts.h"
#include "storage/codepage.h"
#include "storage/constants.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "table/handler.h"

namespace voltari::app {
namespace {

bool mapKind(const XBR_DBFField& f, FieldKind& kind) {
    switch (f.type) {
        case 'C':
            kind = FieldKind::String;
            return true;
        case 'D':
            kind = FieldKind::Date;
            return true;
        case 'N':
        case 'F':
            if (f.decimals > 0)
                kind = FieldKind::Float;
            else if (f.length <= 4)
                kind = FieldKind::SmallInt;
            else
                kind = FieldKind::Integer;  // LargeIntegerAs asInteger for 10 digits and more
            return true;
        case 'I':
            kind = FieldKind::Integer;
            return true;
        case 'L':
            kind = FieldKind::Boolean;
            return true;
        case 'M':
            kind = FieldKind::Memo;
            return true;
        case 'B':
        case 'G':
            kind = FieldKind::Blob;
            return true;
        case 'T':
            kind = FieldKind::DateTime;
            return true;
        case 'Y':
            kind = FieldKind::Currency;
            return true;
        default:
            return false;
    }
}

// Releases the record lock also when the write fails.
struct RecordUnlock {
    XBO_dBHandler& table;
    ~RecordUnlock() {
        try {
            table.xbLockOff();
        } catch (const EXbaseException&) {
        }
    }
};

// Stops an index build from inside the engine's progress report.
struct BuildStopped {};

}  // namespace

TableSource::TableSource() = default;
TableSource::~TableSource() = default;

void TableSource::open(const QString& path, bool exclusive) {
    close();
    const std::string name = path.toStdString();
    try {
        handler_ = std::make_unique<XBO_dBHandler>(name, "", true, !exclusive);
        readOnly_ = false;
    } catch (const EXbaseException&) {
        // A table on a read-only medium or without write permission is still viewable; an
        // exclusive open (pack) must have write access and keeps the failure.
        if (exclusive || ::access(name.c_str(), W_OK) == 0 || ::access(name.c_str(), R_OK) != 0)
            throw;
        handler_ = std::make_unique<XBO_dBHandler>(name, "", false, true);
        readOnly_ = true;
    }
    // Deleted records stay hidden, as the table window shows a table.
    handler_->UseDeleted = false;
    path_ = path;
    page_ = &codePageForTable("", handler_->header().languageDriver());
    fields_.clear();
    for (const XBR_DBFField& f : handler_->fields()) {
        FieldInfo info;
        if (!mapKind(f, info.kind)) continue;
        info.number = f.number;
        info.name = QString::fromStdString(f.name);
        info.type = f.type;
        info.length = static_cast<int>(f.length);
        info.decimals = f.decimals;
        fields_.push_back(info);
    }
}

void TableSource::close() {
    handler_.reset();
    fields_.clear();
}

XBO_dBHandler& TableSource::handler() {
    if (!handler_) throw EXbaseError("Cannot perform this operation on a closed dataset");
    return *handler_;
}

std::int64_t TableSource::recordCount() const {
    return handler_ ? handler_->recordCount() : 0;
}

int TableSource::recordSize() const {
    return handler_ ? static_cast<int>(handler_->recordLength()) : 0;
}

bool TableSource::changedOutside() {
    if (!handler_) return false;
    return (handler().xbExternalChange() & 2) != 0;
}

QString TableSource::decode(const std::string& bytes) const {
    std::u16string text;
    page_->decodeUtf16(bytes, text);
    return QString::fromStdU16String(text);
}

TableSource::Row TableSource::readRow(std::int32_t record) {
    XBO_dBHandler& h = handler();
    h.xbGetRec(record);
    Row row;
    row.deleted = h.xbDelFlag();
    row.values.reserve(static_cast<int>(fields_.size()));
    for (const FieldInfo& f : fields_) {
        if (f.kind == FieldKind::Memo) {
            // A grid cell shows the memo's start; the whole text is read on demand.
            std::int64_t size = std::min<std::int64_t>(h.xbMemoSizeN(f.number), 256);
            std::string bytes(static_cast<std::size_t>(size), '\0');
            h.xbMemoLoadN(f.number, reinterpret_cast<std::uint8_t*>(bytes.data()), size);
            bytes.resize(static_cast<std::size_t>(size));
            row.values.push_back(decode(bytes));
        } else {
            row.values.push_back(decode(h.xbStringGetN(f.number)));
        }
    }
    return row;
}

QString TableSource::fieldText(std::int32_t record, int fieldIndex) {
    XBO_dBHandler& h = handler();
    h.xbGetRec(record);
    return decode(h.xbStringGetN(fields_.at(static_cast<std::size_t>(fieldIndex)).number));
}

void TableSource::collectDeleted(std::int32_t first, std::int32_t count,
                                 std::vector<std::int32_t>& out) {
    XBO_dBHandler& h = handler();
    const std::int64_t length = h.recordLength();
    if (length == 0 || count <= 0) return;
    constexpr std::int64_t kRun = 1 << 20;
    const std::int64_t perRun = std::max<std::int64_t>(1, kRun / length);
    std::vector<std::uint8_t> buffer;
    for (std::int64_t at = first; at < std::int64_t{first} + count;) {
        const std::int64_t want = std::min<std::int64_t>(perRun, first + count - at);
        // One byte more than the run: the engine takes a record area of a record and its end.
        buffer.assign(static_cast<std::size_t>(want * length + 1), 0);
        const std::int64_t got = h.readRecordRun(at, want, buffer.data());
        if (got <= 0) break;
        for (std::int64_t i = 0; i < got; ++i) {
            XBRecordAreaScope scope(h,
                                    std::span<std::uint8_t>(buffer.data() + i * length,
                                                            static_cast<std::size_t>(length + 1)));
            if (h.xbDelFlag()) out.push_back(static_cast<std::int32_t>(at + i));
        }
        at += got;
    }
}

void TableSource::writeField(std::int32_t record, int fieldIndex, const QString& text) {
    XBO_dBHandler& h = handler();
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    if (record < 1 || record > h.recordCount())
        xbError(_xbErrDBFRecordNo, {static_cast<long long>(record), h.fileName()});
    std::string bytes;
    if (!page_->encode(text.toStdString(), bytes))
        throw EXbaseError(Texts::text("frmChild", "codePageLacks")
                              .arg(QString::fromStdString(page_->name()))
                              .toStdString());
    h.xbGetRec(record);
    if (!retryLock([&] { return h.xbRLock(); })) xbError(_xbErrRecordLockAlready);
    RecordUnlock unlock{h};
    // Another program may have changed the record between the first read and the lock.
    h.xbGetRec(record);
    try {
        if (f.kind == FieldKind::Boolean && text.isEmpty())
            h.xbLogicPutN(f.number, false);
        else
            h.xbStringPutN(f.number, bytes);
        h.xbPutRec(record);
    } catch (...) {
        h.xbMemoCancel();
        h.xbGetRec(record);
        throw;
    }
}

std::vector<std::int32_t> TableSource::sortedOrder(int fieldIndex, bool ascending,
                                                   const Progress& progress) {
    XBO_dBHandler& h = handler();
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    std::int64_t total = 0;
    auto previous = std::move(h.StatusLink);
    h.StatusLink = [&](int code, std::int64_t a, std::int64_t b) {
        if (code == ProgressBegin) {
            total = b;
            return;
        }
        if (code == ProgressEnd) return;
        if (progress && !progress(a, total)) throw BuildStopped{};
    };
    struct Restore {
        XBO_dBHandler& h;
        std::function<void(int, std::int64_t, std::int64_t)>& saved;
        ~Restore() { h.StatusLink = std::move(saved); }
    } restore{h, previous};
    std::vector<std::int32_t> order;
    try {
        XBobjMIXFile mix(&h, "GRIDSORT");
        // Memos and blobs have no key; every other kind sorts on its field.
        const std::string key = f.name.toStdString();
        if (!mix.AddTag("GRIDSORT", key, "", ascending, false)) return order;
        XBobjIndexTag& tag = *mix.TagByNumber(0);
        order.reserve(static_cast<std::size_t>(h.recordCount()));
        std::int64_t n = 0;
        for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext)) {
            order.push_back(r);
            if (progress && (++n & 0xFFFF) == 0 && !progress(n, h.recordCount())) throw Cancelled{};
        }
    } catch (const BuildStopped&) {
        throw Cancelled{};
    }
    return order;
}

void TableSource::appendBlank() {
    XBO_dBHandler& h = handler();
    h.xbBlank();
    h.xbAppend();
}

void TableSource::deleteRecord(std::int32_t record) {
    XBO_dBHandler& h = handler();
    if (record < 1 || record > h.recordCount())
        xbError(_xbErrDBFRecordNo, {static_cast<long long>(record), h.fileName()});
    h.xbGetRec(record);
    if (!retryLock([&] { return h.xbRLock(); })) xbError(_xbErrRecordLockAlready);
    RecordUnlock unlock{h};
    h.xbGetRec(record);
    h.xbDeleteRec();
}

void TableSource::pack() {
    handler().xbPack();
}

const char* fieldKindTextId(FieldKind kind) {
    switch (kind) {
        case FieldKind::String:
            return "string";
        case FieldKind::SmallInt:
            return "smallint";
        case FieldKind::Integer:
            return "integer";
        case FieldKind::LargeInt:
            return "largeint";
        case FieldKind::Float:
            return "float";
        case FieldKind::Currency:
            return "currency";
        case FieldKind::Date:
            return "date";
        case FieldKind::DateTime:
            return "datetime";
        case FieldKind::Boolean:
            return "boolean";
        case FieldKind::Memo:
            return "memo";
        case FieldKind::Blob:
            return "blob";
    }
    return "unknown";
}

}  // namespace voltari::app
