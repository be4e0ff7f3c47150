// TableSource: the one place where the program reaches a table. Every read, write, pack and
// order of a table window goes through here, over the engine's dataset (TXbaseDataSet): a row
// is read by moving the dataset to its record, and an edit is the dataset's Edit (the record
// lock) and Post. Passes over the whole table (deleted records, memory indexes) use the
// dataset's handler. Text is decoded from the table's code page (its language driver byte,
// else the engine's OEM page) into Unicode, and encoded back on writes: the dataset hands the
// file's bytes through untranslated, since its own translation knows only the engine's pair
// of code pages and would garble a table written in another one.
//
// Failures are the engine's exceptions (EXbaseException) with its message texts; the
// adapter adds only TableSource::Cancelled for work the user stopped.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace voltari {
class XBO_dBHandler;
class TXbaseDataSet;
class CodePage;
}  // namespace voltari

namespace voltari::app {

// The dataset's field kinds (platform field types) a DBF field maps to.
enum class FieldKind {
    String,
    SmallInt,
    Integer,
    LargeInt,
    Float,
    Currency,
    Date,
    DateTime,
    Boolean,
    Memo,
    Blob,
};

struct FieldInfo {
    int number = 0;  // 1-based position in the table
    QString name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
    FieldKind kind = FieldKind::String;
    bool editable() const { return kind != FieldKind::Blob; }
    bool numeric() const {
        return kind == FieldKind::SmallInt || kind == FieldKind::Integer ||
               kind == FieldKind::LargeInt || kind == FieldKind::Float ||
               kind == FieldKind::Currency;
    }
};

// Progress of long work: (done, total); returns false to stop it.
using Progress = std::function<bool(std::int64_t, std::int64_t)>;

class TableSource {
  public:
    struct Cancelled {};

    TableSource();
    ~TableSource();
    TableSource(const TableSource&) = delete;
    TableSource& operator=(const TableSource&) = delete;

    // Opens shared (or exclusive) read-write; a file the user may not write opens read-only.
    void open(const QString& path, bool exclusive = false);
    void close();
    bool isOpen() const { return data_ != nullptr; }
    bool readOnly() const { return readOnly_; }
    const QString& path() const { return path_; }

    // Fields the dataset makes (unsupported type letters have none), in table order.
    const std::vector<FieldInfo>& fields() const { return fields_; }
    // Record count from the file size, deleted records included.
    std::int64_t recordCount() const;
    int recordSize() const;
    // The record count the header states (a file cut short holds fewer).
    std::int64_t headerRecordCount() const;
    // What the header and the engine tell about the table beyond its fields.
    struct Facts {
        int version = 0;                 // the header's version byte
        int languageDriver = 0;          // the header's language-driver byte
        QString codePage;                // the code page its text is read in
        bool codePageMarked = false;     // the header names that page
        QString memoFile;                // the memo file's path; empty without one
        bool structuralFlagged = false;  // the header claims a structural index
        QString structuralIndex;         // the structural index open with the table; empty: none
    };
    Facts facts();
    // What opening found wrong without refusing the table (a damaged or missing structural
    // index, a swap left pending), one sentence each.
    QStringList openWarnings() const;
    // True once when another program (or another window) changed the table since the last
    // call: a new record count or header stamp. The record count is then current.
    bool changedOutside();

    // One record's values in field order (as fields() lists them) and its deletion flag.
    struct Row {
        QStringList values;
        bool deleted = false;
    };
    Row readRow(std::int32_t record);
    // The full text of a field of a record (memos whole).
    QString fieldText(std::int32_t record, int fieldIndex);

    // Records read in runs for a pass over many rows (a search): their bytes are held, and a
    // field's text is decoded only when asked for (blockText).
    struct RecordBlock {
        std::vector<std::int32_t> records;  // as asked for
        std::vector<std::uint8_t> bytes;    // record i at i * stride, deletion flag first
        std::vector<bool> read;             // false: not read (past the end of the file)
        std::size_t stride = 0;
        std::size_t size() const { return records.size(); }
    };
    // Reads `records` (any order) into `block`: records near one another in the file in one
    // read each, the ones between them too where another read would cost more.
    void readRecords(std::span<const std::int32_t> records, RecordBlock& block);
    // Field `fieldIndex` of the block's record i, as readRow gives it (a memo's start).
    QString blockText(RecordBlock& block, std::size_t i, int fieldIndex);

    // Deleted records among first..first+count-1, appended to `out` in ascending order.
    void collectDeleted(std::int32_t first, std::int32_t count, std::vector<std::int32_t>& out);

    // Writes `text` into field `fieldIndex` of `record` under the record's lock, the record
    // read afresh after the lock. A value the field cannot take raises the engine's message
    // and nothing is written.
    void writeField(std::int32_t record, int fieldIndex, const QString& text);

    // The record numbers of the visible records ordered by the field through a memory index
    // of the engine, ascending or descending. Raises Cancelled when progress says stop.
    // With `runStarts`, also the positions in the order where a run of equal keys begins
    // (the first is 0), found from the keys as the walk passes them.
    std::vector<std::int32_t> sortedOrder(int fieldIndex, bool ascending, const Progress& progress,
                                          std::vector<std::int32_t>* runStarts = nullptr);

    // Raises the engine's message when field `fieldIndex` cannot take `text`; writes nothing.
    void checkField(int fieldIndex, const QString& text);

    // One field's new text.
    struct Change {
        int field = 0;
        QString text;
    };
    // The record was changed by someone else since the values the caller started from were
    // read: `now` holds them as they are.
    struct Conflict {
        Row now;
    };
    // Writes `changes` into `record` in one post under the record's lock (the record read
    // afresh after the lock); `record` 0 appends a new record holding them, every other field
    // blank. With `expected`, the record must still hold those values, else Conflict is raised
    // and nothing is written. A value the field cannot take raises the engine's message and
    // nothing is written. Returns the record written.
    std::int32_t writeRecord(std::int32_t record, const std::vector<Change>& changes,
                             const Row* expected = nullptr);

    // Marks a record deleted under its lock.
    void deleteRecord(std::int32_t record);
    // Clears a record's deletion mark under its lock.
    void recallRecord(std::int32_t record);

    // Drops the deleted records; needs the table opened exclusive.
    void pack();

    // The open index files' tags (the structural index opens with the table), in the
    // handler's order.
    struct IndexTag {
        QString file;
        QString tag;
        QString expression;
        QString condition;
    };
    std::vector<IndexTag> indexTags() const;
    // The full paths of the open index files (memory orders have none), in slot order.
    QStringList indexFilePaths() const;
    // Opens an index file with the table: every write of this source keeps it current.
    void openIndex(const QString& path);
    // Index files in the table's folder named after it (any of the four kinds) that are not
    // open yet.
    QStringList indexFilesBeside() const;

    // The rows' filter: an xBase expression over the table's fields (empty: none), kept by the
    // dataset and its handler, whose record set follows every write of this source. A text
    // that does not compile, or is not a logical expression, raises the engine's message
    // (EXbaseExpression names the column in where()) and leaves no filter in force.
    void setFilter(const QString& expression);
    bool filtered() const;
    // Whether the filter in force takes the record (true without one).
    bool accepts(std::int32_t record) const;
    // Makes a tag of the open index files the dataset's order ("" natural order); raises
    // "Cannot find index tag %s" for a tag no open file has.
    void setOrder(const QString& tag);
    QString order() const;
    // The records of the order's tag as its keys run (deleted records included); empty in
    // natural order. Raises Cancelled when progress says stop.
    std::vector<std::int32_t> indexOrder(const Progress& progress);
    // The first record whose key in the order's tag starts with `prefix` (as typed, else in
    // upper case); 0 when none does or no tag orders the rows.
    std::int32_t seek(const QString& prefix);
    // Names an expression over this table may use: its fields, then the functions.
    QStringList fieldNames() const;
    static QStringList functionNames();
    // A date field's stored "yyyymmdd" (blank when empty); other fields' text as read.
    QString storedText(std::int32_t record, int fieldIndex);
    // A memo or blob field's stored bytes, undecoded (pictures, binary memos).
    QByteArray fieldBytes(std::int32_t record, int fieldIndex);
    // The code page the table's texts are decoded from.
    QString codePageName() const;

    // The dataset the table is open in; null while closed.
    TXbaseDataSet* dataSet() const { return data_.get(); }

  private:
    // Export and import work on the handler the window's dataset holds, with its indexes.
    friend class TableExchange;
    TXbaseDataSet& data();
    XBO_dBHandler& handler();
    // Moves the dataset to `record`: "Record number out of range" outside the table.
    void moveTo(std::int32_t record);
    QString decode(const std::string& bytes) const;
    std::string encode(const QString& text) const;

    std::unique_ptr<TXbaseDataSet> data_;
    const CodePage* page_ = nullptr;
    std::vector<FieldInfo> fields_;
    QString path_;
    bool readOnly_ = false;
};

// The platform field kind's description as the properties window lists it (an id of the
// properties window's texts).
const char* fieldKindTextId(FieldKind kind);

}  // namespace voltari::app
