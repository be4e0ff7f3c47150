/*
 * Connects the table window to an xBase dataset and its handler. It opens a table, read-only when
 * it may not be written, and reads rows and fields decoded through the table's code page. It reads
 * many records at once into a RecordBlock, lists deleted records, and writes fields or whole
 * records under the record lock. It also builds sorted orders in a temporary memory index and
 * handles filters, index tags and seeks. open sets the state the other methods share: data_ (null
 * when closed), page_ (the code page every decode and encode uses), fields_ (the shown fields,
 * whose positions are the grid's columns) and path_. Readers position through moveTo, which checks
 * the record number and lets deleted records be reached for that one move. Writers take the lock
 * through retryRecordLock, then Post, and Cancel on any failure.
 */
#include "table/table_source.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "expr/registry.h"
#include "index/index_file.h"
#include "index/memory_index.h"
#include "services/texts.h"
#include "storage/codepage.h"
#include "storage/constants.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "table/dataset.h"
#include "table/handler.h"

namespace voltari::app {
namespace {

// The grid's kind of a field, from the dataset's field type; false for a type it shows not.
bool mapKind(const XBR_DBFField& f, TxbIntFields largeIntegerAs, FieldKind& kind) {
    // A type not listed here gives false, and open leaves that field out of fields_. Column
    // numbers are therefore positions in fields_, while FieldInfo::number keeps the engine's own
    // field number for the ...N calls.
    switch (dbfFieldType(f, largeIntegerAs)) {
        case TFieldType::ftString:
            kind = FieldKind::String;
            return true;
        case TFieldType::ftDate:
            kind = FieldKind::Date;
            return true;
        case TFieldType::ftFloat:
            kind = FieldKind::Float;
            return true;
        case TFieldType::ftSmallint:
            kind = FieldKind::SmallInt;
            return true;
        case TFieldType::ftInteger:
            kind = FieldKind::Integer;
            return true;
        case TFieldType::ftLargeint:
            kind = FieldKind::LargeInt;
            return true;
        case TFieldType::ftBoolean:
            kind = FieldKind::Boolean;
            return true;
        case TFieldType::ftMemo:
            kind = FieldKind::Memo;
            return true;
        case TFieldType::ftBlob:
            kind = FieldKind::Blob;
            return true;
        case TFieldType::ftDateTime:
            kind = FieldKind::DateTime;
            return true;
        case TFieldType::ftCurrency:
            kind = FieldKind::Currency;
            return true;
        default:
            return false;
    }
}

// Runs `step` (an Edit or Delete of the dataset, which refuse at once when another program
// holds the record's lock) again for as long as the engine retries a lock.
void retryRecordLock(const std::function<void()>& step) {
    // A held lock makes the lambda return false, which retryLock takes as a try that failed. Any
    // other engine exception leaves at once through the rethrow.
    const bool done = retryLock([&] {
        try {
            step();
            return true;
        } catch (const EXbaseException& e) {
            if (e.id() != _xbErrRecordLockAlready) throw;
            return false;
        }
    });
    // When the retries end without success, the same record-lock error is raised through xbError.
    // Callers meet one kind of failure whether or not retries ran.
    if (!done) xbError(_xbErrRecordLockAlready);
}

// Stops an index build from inside the engine's progress report.
struct BuildStopped {};

}  // namespace

TableSource::TableSource() = default;
TableSource::~TableSource() = default;

void TableSource::open(const QString& path, bool exclusive) {
    // Closing first means a failed open leaves the source closed, not on the previous table: data_
    // is only assigned once Open has returned.
    close();
    const QFileInfo info(path);
    const auto openAs = [&](bool readOnly) {
        auto data = std::make_unique<TXbaseDataSet>();
        // The engine is given the folder (with a trailing '/') and the file name separately.
        data->SetDatabaseName((info.absolutePath() + u'/').toStdString());
        data->SetTableName(info.fileName().toStdString());
        data->Exclusive = exclusive;
        data->SetReadOnly(readOnly);
        // The table's own code page decodes the bytes (see decode); deleted records stay
        // hidden, as the table window shows a table.
        data->TranslateASCII = false;
        data->UseDeleted = false;
        data->Open();
        return data;
    };
    const std::string name = path.toStdString();
    try {
        data_ = openAs(false);
        readOnly_ = false;
    } catch (const EXbaseException&) {
        // A table on a read-only medium or without write permission is still viewable; an
        // exclusive open (pack) must have write access and keeps the failure.
        if (exclusive || ::access(name.c_str(), W_OK) == 0 || ::access(name.c_str(), R_OK) != 0)
            throw;
        data_ = openAs(true);
        readOnly_ = true;
    }
    path_ = path;
    // The code page must be set here, before any read, because decode and encode both go through
    // page_.
    page_ = &codePageForTable("", handler().header().languageDriver());
    fields_.clear();
    for (const XBR_DBFField& f : handler().fields()) {
        FieldInfo info;
        // Fields of a kind mapKind does not know get no FieldInfo and so no column.
        if (!mapKind(f, data_->LargeIntegerAs, info.kind)) continue;
        info.number = f.number;
        info.name = QString::fromStdString(f.name);
        info.type = f.type;
        info.length = static_cast<int>(f.length);
        info.decimals = f.decimals;
        fields_.push_back(info);
    }
}

void TableSource::close() {
    if (data_) {
        // Cancel drops an edit or append still open before Close. Engine errors from either call
        // are swallowed, so data_ and fields_ are cleared afterwards.
        try {
            data_->Cancel();
            data_->Close();
        } catch (const EXbaseException&) {
        }
    }
    data_.reset();
    fields_.clear();
}

TXbaseDataSet& TableSource::data() {
    // Every method going through data() or handler() therefore raises an engine error on a closed
    // source. The const getters below test data_ themselves and return empty values instead.
    if (!data_) throw EXbaseError("Cannot perform this operation on a closed dataset");
    return *data_;
}

XBO_dBHandler& TableSource::handler() {
    return *data().Handler();
}

TableSource::Facts TableSource::facts() {
    Facts f;
    // A closed source gives a Facts with its defaults.
    if (!data_) return f;
    XBO_dBHandler& h = handler();
    f.version = h.header().version();
    f.languageDriver = h.header().languageDriver();
    f.codePage = page_ ? QString::fromStdString(page_->name()) : QString();
    // Whether the header's language driver alone maps to a code page (the lookup returns a value).
    // This is kept apart from the name of page_ itself.
    f.codePageMarked = codePageForLanguageDriver(h.header().languageDriver()).has_value();
    const MemoKind memo = h.memoKind();
    if (memo != MemoKind::None)
        f.memoFile = QString::fromStdString(
            memoFileName(path_.toStdString(), memo == MemoKind::FoxPro ? ".fpt" : ".dbt"));
    f.structuralFlagged = h.productionIndex();
    if (f.structuralFlagged) {
        // The .cdx or .mdx of the table's own name in its folder that opened with it.
        const QFileInfo own(path_);
        for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
            const XBobjIndexFile* file = h.indexFile(slot);
            if (!file || !file->DiskFile) continue;
            const QFileInfo name(QString::fromStdString(file->DiskFile->fileName()));
            const QString suffix = name.suffix().toLower();
            // Example: for /data/Sales.dbf, an open /data/SALES.CDX matches (same folder, base
            // name equal ignoring case). If no slot matches, structuralIndex stays empty while
            // structuralFlagged is true.
            if ((suffix == QLatin1String("cdx") || suffix == QLatin1String("mdx")) &&
                name.absolutePath() == own.absolutePath() &&
                name.completeBaseName().compare(own.completeBaseName(), Qt::CaseInsensitive) == 0) {
                f.structuralIndex = name.absoluteFilePath();
                break;
            }
        }
    }
    return f;
}

void TableSource::moveTo(std::int32_t record) {
    TXbaseDataSet& d = data();
    XBO_dBHandler& h = handler();
    // Records run from 1 to recordCount. 0 (a new record's row) or a number past the end raises
    // the record-number error without moving.
    if (record < 1 || record > h.recordCount())
        xbError(_xbErrDBFRecordNo, {static_cast<long long>(record), h.fileName()});
    // A record deleted since the deleted-record pass is still read where it is: the view
    // would otherwise move on to the next record it shows.
    h.UseDeleted = true;
    // The guard sets UseDeleted back to false when moveTo returns or SetRecNo throws. Outside this
    // call the dataset keeps hiding deleted records, as open set it.
    struct Hide {
        XBO_dBHandler& h;
        ~Hide() { h.UseDeleted = false; }
    } hide{h};
    d.SetRecNo(record);
}

std::int64_t TableSource::recordCount() const {
    // recordCount asks the handler, while headerRecordCount reads the count stored in the file
    // header. Both give 0 on a closed source.
    return data_ ? data_->Handler()->recordCount() : 0;
}

std::int64_t TableSource::headerRecordCount() const {
    if (!data_) return 0;
    return data_->Handler()->header().recordCount();
}

QStringList TableSource::openWarnings() const {
    QStringList warnings;
    if (data_)
        for (const std::string& w : data_->OpenWarnings()) warnings << QString::fromStdString(w);
    return warnings;
}

int TableSource::recordSize() const {
    return data_ ? static_cast<int>(data_->Handler()->recordLength()) : 0;
}

bool TableSource::changedOutside() {
    if (!data_) return false;
    // Only the bit of value 2 in ExternalChange is tested; any other bits it reports are ignored
    // here.
    return (data_->ExternalChange() & 2) != 0;
}

QString TableSource::decode(const std::string& bytes) const {
    std::u16string text;
    // Relies on page_, which open sets.
    page_->decodeUtf16(bytes, text);
    return QString::fromStdU16String(text);
}

std::string TableSource::encode(const QString& text) const {
    std::string bytes;
    // A character the code page cannot hold throws an engine error naming the page. writeField,
    // checkField and writeRecord encode before touching any record, so such a value is refused
    // with the table untouched.
    if (!page_->encode(text.toStdString(), bytes))
        throw EXbaseError(Texts::text("frmChild", "codePageLacks")
                              .arg(QString::fromStdString(page_->name()))
                              .toStdString());
    return bytes;
}

TableSource::Row TableSource::readRow(std::int32_t record) {
    moveTo(record);
    TXbaseDataSet& d = data();
    Row row;
    // The deleted flag and the values, in fields_ order, are also the form writeRecord compares
    // against its expected row. A cached row from here can therefore serve as that expectation.
    row.deleted = d.IsDeleted();
    row.values.reserve(static_cast<int>(fields_.size()));
    for (const FieldInfo& f : fields_) {
        if (f.kind == FieldKind::Memo) {
            // A grid cell shows the memo's start; the whole text is read on demand.
            std::string bytes = d.MemoLoadN(f.number);
            // The cut is in bytes and comes before decoding: a memo of 1000 bytes keeps its first
            // 256. writeRecord and blockText cut at the same point.
            if (bytes.size() > 256) bytes.resize(256);
            row.values.push_back(decode(bytes));
        } else {
            row.values.push_back(decode(d.StringGetN(f.number)));
        }
    }
    return row;
}

QString TableSource::fieldText(std::int32_t record, int fieldIndex) {
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    moveTo(record);
    // One field's string form, without building the whole row.
    return decode(data().StringGetN(f.number));
}

void TableSource::readRecords(std::span<const std::int32_t> records, RecordBlock& block) {
    XBO_dBHandler& h = handler();
    const std::int64_t length = h.recordLength();
    const std::size_t n = records.size();
    // Each entry gets stride = record length + 1 bytes, filled with spaces and marked unread. The
    // extra byte gives blockText a record area of the record and its end, as collectDeleted's
    // buffer does.
    block.records.assign(records.begin(), records.end());
    block.stride = static_cast<std::size_t>(length) + 1;
    block.bytes.assign(n * block.stride, ' ');
    block.read.assign(n, false);
    if (length == 0) return;
    // byRecord is a permutation that visits the requested records in ascending record number. The
    // block itself keeps the caller's order, and duplicates are each filled.
    std::vector<std::size_t> byRecord(n);
    for (std::size_t i = 0; i < n; ++i) byRecord[i] = i;
    std::sort(byRecord.begin(), byRecord.end(),
              [&](std::size_t a, std::size_t b) { return records[a] < records[b]; });
    // A read costs about what copying 32 KB costs: records closer than that come in one read.
    constexpr std::int64_t kGap = std::int64_t{32} << 10;
    // A run never spans more than 1 MB of records, so the scratch buffer stays bounded however the
    // records are spread.
    constexpr std::int64_t kRun = std::int64_t{1} << 20;
    std::vector<std::uint8_t> run;
    for (std::size_t a = 0; a < n;) {
        const std::int64_t first = records[byRecord[a]];
        std::size_t b = a + 1;
        // Record numbers below 1 (a new record's row) are skipped and stay unread.
        if (first < 1) {
            a = b;
            continue;
        }
        for (; b < n; ++b) {
            const std::int64_t next = records[byRecord[b]];
            // Example with length 100 and records 5, 50, 400. 50-5-1 = 44 records = 4400 bytes
            // apart, within 32 KB, so 5 and 50 share a run. 400-50-1 = 349 records = 34900 bytes,
            // over 32 KB, so 400 starts a new run. The first run reads 46 records (4600 bytes).
            if ((next - records[byRecord[b - 1]] - 1) * length > kGap ||
                (next - first + 1) * length > kRun)
                break;
        }
        const std::int64_t count = records[byRecord[b - 1]] - first + 1;
        run.resize(static_cast<std::size_t>(count * length));
        // got can be fewer than count at the end of the file. Entries at or past got keep their
        // spaces and stay unread.
        const std::int64_t got = h.readRecordRun(first, count, run.data());
        for (std::size_t k = a; k < b; ++k) {
            const std::size_t i = byRecord[k];
            const std::int64_t at = records[i] - first;
            if (at >= got) continue;
            std::copy_n(run.data() + at * length, length, block.bytes.data() + i * block.stride);
            block.read[i] = true;
        }
        a = b;
    }
}

QString TableSource::blockText(RecordBlock& block, std::size_t i, int fieldIndex) {
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    XBO_dBHandler& h = handler();
    // For the scope's life the handler's field reads take their bytes from entry i of the block,
    // so no record is moved to.
    XBRecordAreaScope scope(
        h, std::span<std::uint8_t>(block.bytes.data() + i * block.stride, block.stride));
    if (f.kind != FieldKind::Memo) return decode(h.xbStringGetN(f.number));
    // A negative memo size is taken as 0. The whole memo is loaded, then cut to 256 bytes as
    // readRow cuts it, so a pass shows what the grid shows.
    std::int64_t size = std::max<std::int64_t>(h.xbMemoSizeN(f.number), 0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    h.xbMemoLoadN(f.number, reinterpret_cast<std::uint8_t*>(bytes.data()), size);
    bytes.resize(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 256));
    return decode(bytes);
}

void TableSource::collectDeleted(std::int32_t first, std::int32_t count,
                                 std::vector<std::int32_t>& out) {
    XBO_dBHandler& h = handler();
    const std::int64_t length = h.recordLength();
    if (length == 0 || count <= 0) return;
    constexpr std::int64_t kRun = 1 << 20;
    // Records per read run: with length 200, 1048576/200 gives 5242. A record longer than 1 MB
    // still gets one record per run.
    const std::int64_t perRun = std::max<std::int64_t>(1, kRun / length);
    std::vector<std::uint8_t> buffer;
    for (std::int64_t at = first; at < std::int64_t{first} + count;) {
        const std::int64_t want = std::min<std::int64_t>(perRun, first + count - at);
        // One byte more than the run: the engine takes a record area of a record and its end.
        buffer.assign(static_cast<std::size_t>(want * length + 1), 0);
        const std::int64_t got = h.readRecordRun(at, want, buffer.data());
        // A read that returns nothing ends the pass early. Records after it are not examined and
        // nothing is added for them.
        if (got <= 0) break;
        for (std::int64_t i = 0; i < got; ++i) {
            XBRecordAreaScope scope(h,
                                    std::span<std::uint8_t>(buffer.data() + i * length,
                                                            static_cast<std::size_t>(length + 1)));
            // Records are visited in rising order, so out stays ascending when the caller scans
            // consecutive slices in order.
            if (h.xbDelFlag()) out.push_back(static_cast<std::int32_t>(at + i));
        }
        at += got;
    }
}

void TableSource::writeField(std::int32_t record, int fieldIndex, const QString& text) {
    TXbaseDataSet& d = data();
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    // Encoding comes first, so a text the code page cannot hold fails before the record is moved
    // to or locked.
    const std::string bytes = encode(text);
    moveTo(record);
    // Edit takes the record's lock and reads the record again under it, so a change another
    // program posted in between is kept.
    retryRecordLock([&] { d.Edit(); });
    try {
        // An empty text for a logical field is stored as false, not passed through StringPutN.
        if (f.kind == FieldKind::Boolean && text.isEmpty())
            d.LogicPutN(f.number, false);
        else if (f.kind == FieldKind::Memo)
            d.MemoSaveN(f.number, bytes);
        else
            d.StringPutN(f.number, bytes);
        d.Post();
    } catch (...) {
        // Nothing of a refused value reaches the table; the lock goes with the edit.
        d.Cancel();
        throw;
    }
}

std::vector<std::int32_t> TableSource::sortedOrder(int fieldIndex, bool ascending,
                                                   const Progress& progress,
                                                   std::vector<std::int32_t>* runStarts) {
    XBO_dBHandler& h = handler();
    TXbaseDataSet& d = data();
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    std::int64_t total = 0;
    std::int64_t step = -1;
    // The dataset's handler reports the build's progress to the dataset's status event, once
    // a record: passed on once a thousandth, the caller's event loop costs less than the
    // reading.
    auto previous = std::move(d.OnStatus);
    // The progress callback is only called when a*1000/total changes. With total 2,000,000 that is
    // about every 2000 records. Returning false throws BuildStopped out through the engine's
    // build, and the catch below turns it into Cancelled.
    d.OnStatus = [&](int code, std::int64_t a, std::int64_t b) {
        if (code == ProgressBegin) {
            total = b;
            step = -1;
            return;
        }
        if (code == ProgressEnd || !progress) return;
        const std::int64_t now = total > 0 ? a * 1000 / total : a;
        if (now == step) return;
        step = now;
        if (!progress(a, total)) throw BuildStopped{};
    };
    // The guard puts the caller's status handler back on every exit, including Cancelled and
    // engine errors. The key string named previous inside the try is a separate variable.
    struct Restore {
        TXbaseDataSet& d;
        TxbStatusReport& saved;
        ~Restore() { d.OnStatus = std::move(saved); }
    } restore{d, previous};
    std::vector<std::int32_t> order;
    try {
        // The memory index lives only in this scope; only the record numbers read from it leave.
        XBobjMIXFile mix(&h, "GRIDSORT");
        // Memos and blobs have no key; every other kind sorts on its field.
        const std::string key = f.name.toStdString();
        // The engine refusing to build the tag gives an empty order, not an exception.
        if (!mix.AddTag("GRIDSORT", key, "", ascending, false)) return order;
        XBobjIndexTag& tag = *mix.TagByNumber(0);
        order.reserve(static_cast<std::size_t>(h.recordCount()));
        std::int64_t n = 0;
        std::string previous;
        if (runStarts) runStarts->clear();
        // KeyRead yields record numbers in key order and 0 at the end. runStarts gets the position
        // in order where each new key begins. Example: keys A, A, B give runStarts {0, 2}.
        for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext)) {
            if (runStarts) {
                const std::string_view key = tag.CurrentKey.View();
                if (order.empty() || key != previous) {
                    runStarts->push_back(static_cast<std::int32_t>(order.size()));
                    previous.assign(key);
                }
            }
            order.push_back(r);
            // During the walk progress is checked every 65536 records against recordCount. False
            // raises Cancelled directly.
            if (progress && (++n & 0xFFFF) == 0 && !progress(n, h.recordCount())) throw Cancelled{};
        }
    } catch (const BuildStopped&) {
        throw Cancelled{};
    }
    return order;
}

void TableSource::checkField(int fieldIndex, const QString& text) {
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    // Encoding is checked for every kind. Memos and logicals then skip the conversion test.
    const std::string bytes = encode(text);
    if (f.kind == FieldKind::Memo || f.kind == FieldKind::Boolean) return;
    // The engine's conversion into a scratch record: the same refusal a post would meet.
    XBO_dBHandler& h = handler();
    // The scratch area has the record's length plus one byte, all spaces. A refused value throws
    // from xbStringPutN without moving to or changing any record.
    std::vector<std::uint8_t> scratch(h.recordLength() + 1, ' ');
    XBRecordAreaScope scope(h, scratch);
    h.xbStringPutN(f.number, bytes);
}

std::int32_t TableSource::writeRecord(std::int32_t record, const std::vector<Change>& changes,
                                      const Row* expected) {
    TXbaseDataSet& d = data();
    std::vector<std::string> bytes;
    bytes.reserve(changes.size());
    // Every change is encoded before the append or the lock, so a text the code page cannot hold
    // refuses the whole write.
    for (const Change& c : changes) bytes.push_back(encode(c.text));
    if (record == 0) {
        d.Append();
        // A new record's numbers the user left alone stay blank (no value), not 0.
        for (const FieldInfo& f : fields_)
            if (f.type == 'N' || f.type == 'F')
                d.FieldPutN(f.number, std::string(static_cast<std::size_t>(f.length), ' '));
    } else {
        moveTo(record);
        retryRecordLock([&] { d.Edit(); });
    }
    try {
        // Read under the lock, with memos cut at 256 bytes as readRow does. expected must be in
        // readRow's form, or every long memo would mismatch. A difference in any value or in the
        // deleted flag throws Conflict with the record as it is now, and the catch cancels the
        // edit.
        if (record != 0 && expected) {
            Row now;
            now.deleted = d.IsDeleted();
            for (const FieldInfo& f : fields_) {
                std::string value =
                    f.kind == FieldKind::Memo ? d.MemoLoadN(f.number) : d.StringGetN(f.number);
                if (f.kind == FieldKind::Memo && value.size() > 256) value.resize(256);
                now.values.push_back(decode(value));
            }
            if (now.values != expected->values || now.deleted != expected->deleted)
                throw Conflict{std::move(now)};
        }
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const FieldInfo& f = fields_.at(static_cast<std::size_t>(changes[i].field));
            if (f.kind == FieldKind::Boolean && changes[i].text.isEmpty())
                d.LogicPutN(f.number, false);
            else if (f.kind == FieldKind::Memo)
                d.MemoSaveN(f.number, bytes[i]);
            else
                d.StringPutN(f.number, bytes[i]);
        }
        d.Post();
    } catch (...) {
        d.Cancel();
        throw;
    }
    // For an append the new record's number is the handler's current record after Post.
    return record != 0 ? record : static_cast<std::int32_t>(handler().currentRecord());
}

void TableSource::deleteRecord(std::int32_t record) {
    moveTo(record);
    // Deleting and recalling only set or clear the record's mark; the record stays in the file.
    retryRecordLock([this] { data().Delete(); });
}

void TableSource::recallRecord(std::int32_t record) {
    moveTo(record);
    retryRecordLock([this] { data().Recall(); });
}

void TableSource::pack() {
    data().Pack();
}

std::vector<TableSource::IndexTag> TableSource::indexTags() const {
    std::vector<IndexTag> tags;
    if (!data_) return tags;
    // Tag numbers run from 1 to IndexCount.
    for (int n = 1; n <= data_->IndexCount(); ++n)
        tags.push_back({QString::fromStdString(data_->IndexFileName(n)),
                        QString::fromStdString(data_->IndexTagName(n)),
                        QString::fromStdString(data_->IndexExpression(n)),
                        QString::fromStdString(data_->IndexFilter(n))});
    return tags;
}

QStringList TableSource::indexFilePaths() const {
    QStringList paths;
    if (!data_) return paths;
    const XBO_dBHandler& h = *data_->Handler();
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        const XBobjIndexFile* file = h.indexFile(slot);
        if (file && file->DiskFile)
            paths
                << QFileInfo(QString::fromStdString(file->DiskFile->fileName())).absoluteFilePath();
    }
    return paths;
}

void TableSource::openIndex(const QString& path) {
    data().IndexFileInclude(path.toStdString());
}

QStringList TableSource::indexFilesBeside() const {
    QStringList found;
    if (!data_) return found;
    const QFileInfo table(path_);
    // The engine names an open file as it was given; the names in the folder decide.
    QStringList open;
    // Open files are compared by lowercased file name only. Example: beside orders.dbf, with
    // orders.cdx open, a folder holding ORDERS.CDX and Orders.ntx yields only Orders.ntx.
    for (const IndexTag& t : indexTags()) open << QFileInfo(t.file).fileName().toLower();
    const QDir folder = table.absoluteDir();
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files, QDir::Name)) {
        const QString suffix = f.suffix().toLower();
        if (suffix != QLatin1String("ntx") && suffix != QLatin1String("ndx") &&
            suffix != QLatin1String("mdx") && suffix != QLatin1String("cdx"))
            continue;
        if (f.completeBaseName().compare(table.completeBaseName(), Qt::CaseInsensitive) != 0)
            continue;
        if (!open.contains(f.fileName().toLower())) found << f.absoluteFilePath();
    }
    return found;
}

void TableSource::setFilter(const QString& expression) {
    TXbaseDataSet& d = data();
    const QString text = expression.trimmed();
    // Switching the filter on compiles it afresh and walks the table once, so what other
    // programs changed meanwhile is in its record set.
    d.SetFiltered(false);
    d.SetFilter(encode(text));
    if (text.isEmpty()) return;
    try {
        d.SetFiltered(true);
    } catch (...) {
        d.SetFiltered(false);
        d.SetFilter({});
        throw;
    }
}

bool TableSource::filtered() const {
    // True only when the dataset's flag is on and the handler reports a filter in force.
    return data_ && data_->Filtered() && data_->Handler()->filterInForce();
}

bool TableSource::accepts(std::int32_t record) const {
    if (!filtered()) return true;
    // The filter set holds one bit per record number.
    return data_->Handler()->filterSet()->BitValue(record);
}

void TableSource::setOrder(const QString& tag) {
    const QString name = tag.trimmed();
    data().SetIndexName(name.toStdString());
    // The dataset ignores a tag it cannot select; the handler says what is in force.
    if (!name.isEmpty() && order().compare(name, Qt::CaseInsensitive) != 0) {
        data().SetIndexName({});
        xbError(_xbErrIndexTagMissing, {name.toStdString()});
    }
}

QString TableSource::order() const {
    if (!data_ || !data_->Handler()->currentTag()) return {};
    return QString::fromStdString(data_->Handler()->currentTagName());
}

std::vector<std::int32_t> TableSource::indexOrder(const Progress& progress) {
    std::vector<std::int32_t> order;
    XBO_dBHandler& h = handler();
    XBobjIndexTag* tag = h.currentTag();
    if (!tag) return order;
    const std::int64_t total = h.recordCount();
    order.reserve(static_cast<std::size_t>(total));
    std::int64_t n = 0;
    for (std::int32_t r = tag->KeyRead(ReadTop); r > 0; r = tag->KeyRead(ReadNext)) {
        // Keys pointing past the record count are left out of the order, while progress still
        // counts them.
        if (r <= total) order.push_back(r);
        if (progress && (++n & 0xFFFF) == 0 && !progress(n, total)) throw Cancelled{};
    }
    return order;
}

std::int32_t TableSource::seek(const QString& prefix) {
    TXbaseDataSet& d = data();
    XBO_dBHandler& h = handler();
    if (!h.currentTag() || prefix.isEmpty()) return 0;
    // The prefix is tried as typed, then uppercased. Example: "smi" tries "smi", then "SMI". A
    // form the code page cannot encode is skipped.
    for (const QString& key : {prefix, prefix.toUpper()}) {
        std::string bytes;
        if (!page_->encode(key.toStdString(), bytes)) continue;
        try {
            if (d.Find(bytes, false, false)) return static_cast<std::int32_t>(h.currentRecord());
        } catch (const EXbaseException&) {
            return 0;  // a key the tag's kind cannot take (letters for a number) finds nothing
        }
    }
    return 0;
}

QStringList TableSource::fieldNames() const {
    QStringList names;
    for (const FieldInfo& f : fields_) names << f.name;
    return names;
}

QStringList TableSource::functionNames() {
    QStringList names;
    const TxbFunctionReg& functions = XBFunctionRegistry();
    for (int i = 0; i < functions.Count(); ++i)
        names << QString::fromStdString(functions.FunctionName(i));
    return names;
}

QString TableSource::storedText(std::int32_t record, int fieldIndex) {
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    moveTo(record);
    // Dates are read with FieldGetN, every other kind with StringGetN as fieldText does.
    if (f.kind == FieldKind::Date) return decode(data().FieldGetN(f.number));
    return decode(data().StringGetN(f.number));
}

QByteArray TableSource::fieldBytes(std::int32_t record, int fieldIndex) {
    const FieldInfo& f = fields_.at(static_cast<std::size_t>(fieldIndex));
    moveTo(record);
    // The field's bytes whole and undecoded, unlike readRow's 256-byte memo start.
    const std::string bytes = data().MemoLoadN(f.number);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString TableSource::codePageName() const {
    return page_ ? QString::fromStdString(page_->name()) : QString();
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
    // Reached only for a value outside the enumerators listed.
    return "unknown";
}

}  // namespace voltari::app
