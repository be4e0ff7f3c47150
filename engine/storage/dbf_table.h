// XBO_dBaseDBF: the .dbf table file: header, field descriptors, whole records, table locks.
//
// Header, 32 bytes at offset 0; all integers little-endian.
//
//   OFFSET SIZE DESCRIPTION
//      0     1  version byte: 0x03, 0x04, 0x30, 0x83, 0x8B or 0xF5 (anything else is refused)
//      1     3  date of last update: year mod 100, month, day
//      4     4  record count; written, never trusted (the count comes from the file size)
//      8     2  header length = offset of record 1
//     10     2  record length, deletion flag included
//     12     3  reserved, preserved
//     15     1  encryption flag: 0 plain
//     16     4  time stamp of last update: ((hour*64 + minute)*64 + second)*1024 + ms
//     20     4  user id of the last writer
//     24     4  reserved, preserved; an encrypted table keeps its password check value here
//                (see encryption.h), 0 for none
//     28     1  flags: bit 0 production index, bit 1 memo file (0x30), bit 2 database container
//     29     3  language driver at 29 (never changed), reserved; preserved
//
// Field descriptor, 32 bytes each from offset 32, ended by 0x0D. Version 0x30 tables keep a
// 263-byte extension after the terminator inside the header.
//
//   OFFSET SIZE DESCRIPTION
//      0    11  name, ASCII, NUL-padded
//     11     1  type letter
//     12     4  on disk: not interpreted; in memory: offset of the field within the record
//     16     1  length (type C: low byte)
//     17     1  decimals (type C: high byte of the length)
//     18     8  reserved
//     26     2  on disk: not interpreted; in memory: the field's number, 1-based
//     28     4  reserved
//
// Record n starts at header length + (n-1) * record length: the deletion flag ("*" deleted,
// blank otherwise) and the fields in descriptor order without gaps. 0x1A follows the last
// record; it is written after every append and ignored on reading.
//
// Events. The table raises every event through xbRaiseEvent, which first calls the virtual hook
// xbDBFEvent (subclasses keep indexes and filters current there; the hook sees the table as the
// event found it, RecordModified included) and then applies the table's own handling, which no
// override can skip:
//
//   EVENT            RAISED                                       TABLE'S OWN HANDLING AFTER
//   dbTableChange    at the end of opening                        -
//   dbRecordChange   after blanking the current record            -
//   dbPreRead        before a record read, with the read's code   -
//   dbPostRead       after it, with the record number             RecordModified false; FileState
//                                                                 dbBrowse unless dbCopy
//   dbPreWrite       before a put (record number) or append (0)   -
//   dbPostWrite      after the record and the header are written  as dbPostRead
//   dbFlush          after a flush, with the current record       -
//
// A write that fails raises no dbPostWrite.
//
// Memo changes. A memo saved for a record (saveFieldMemo) that moves to other blocks keeps its
// old blocks until the record that points at them is written: a put or append of that record
// area releases them once the record is on disk (dBase IV, the one format with a free chain).
// A write that fails, a read into the same record area, blanking it, or xbMemoCancel gives
// the change up instead: the new memo's blocks are released and the old block number is put
// back into the record area. So the record on disk never points at free blocks.
//
// Table state: after opening FileState is dbBrowse. Reads and writes return it to dbBrowse
// (unless dbCopy). FileStatus is Updated from the first put or append until the header is
// rewritten; a header rewrite is held back while a whole-table lock is held and done when the
// last level of it is released.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/disk_file.h"
#include "storage/encryption.h"
#include "storage/lock_holder.h"

namespace voltari {

class XBobjMemo;

struct XBR_DBFHeader {
    std::array<std::uint8_t, 32> bytes{};

    std::uint8_t version() const { return bytes[0]; }
    std::uint32_t recordCount() const;
    std::uint16_t headerLength() const;
    std::uint16_t recordLength() const;
    std::uint32_t timeStamp() const;
    std::uint32_t userId() const;
    std::uint8_t flags() const { return bytes[28]; }
    std::uint8_t languageDriver() const { return bytes[29]; }
    bool encrypted() const { return bytes[15] != 0; }
};

struct XBR_DBFField {
    std::array<std::uint8_t, 32> raw{};  // the descriptor as read; written back unchanged
    std::string name;                    // up to the first NUL, at most 11 characters
    char type = 'C';
    std::uint32_t offset = 0;  // within the record; 1 for the first field
    std::uint32_t length = 0;  // type C: byte 17 * 256 + byte 16
    std::uint8_t decimals = 0;
    std::uint16_t number = 0;  // 1-based
};

// At most this many descriptors are accepted.
inline constexpr std::size_t kMaxFields = 4096;
using XBP_FieldArray = std::vector<XBR_DBFField>;

enum dbFileEvent {
    dbRecordChange,
    dbFieldChange,
    dbTableChange,
    dbRecordWrite,
    dbPreRead,
    dbPreWrite,
    dbPostRead,
    dbPostWrite,
    dbFlush
};
enum dbFileState { dbInactive, dbBrowse, dbEdit, dbAppend, dbIndex, dbCopy };
enum dbFileStatus { NotUpdated, Updated };

// xbGetRec codes besides positive record numbers.
enum KeyReadCode : int {
    ReadCurrent = -5,
    ReadBottom = -4,
    ReadTop = -3,
    ReadPrevious = -2,
    ReadNext = -1,
};

// Which memo class a table kind uses.
enum class MemoKind { None, DBase3, DBase4, FoxPro };

class XBO_dBaseDBF : public XBO_DiskFile {
  public:
    // Opens the table (".DBF" is added when the name has no extension). An empty password means
    // none. Events raised while opening reach this class's own handlers only.
    XBO_dBaseDBF(const std::string& fileName, const std::string& password, bool readWrite,
                 bool shared);
    ~XBO_dBaseDBF() override;

    void xbFlush() override;
    void xbRename(const std::string& newName) override;
    void xbStatusUpdate(int code, std::int64_t value1, std::int64_t value2) override;

    // Adds RecordArea as a new last record under the append lock.
    virtual void xbAppend();
    // Visual FoxPro: the auto-increment I fields of the table (descriptor flags 0x0C).
    std::vector<std::uint16_t> autoIncrementFields() const;
    // Numbers these auto-increment fields in the next append: under its append lock each takes
    // the next value its descriptor on disk keeps, and the descriptor keeps that value plus the
    // step before the record is written, so that two programs appending at once never take
    // the same value (a failed append leaves a gap, never a duplicate). The next append clears
    // the request, written or not.
    void xbNumberNextAppend(std::vector<std::uint16_t> fieldNumbers) {
        NumberedOnAppend = std::move(fieldNumbers);
    }
    // The hook of every event; see the event table above. Returns true.
    virtual bool xbDBFEvent(dbFileEvent event, std::int64_t recordNumber);
    // Raises an event: the hook, then the table's own handling. Returns the hook's result.
    bool xbRaiseEvent(dbFileEvent event, std::int64_t recordNumber);
    // Reads a record into RecordArea: a KeyReadCode or a record number; 0 does nothing.
    // After the call: AtEOF when asked for the record after the last (or the table is empty),
    // AtBOF when asked for the record before the first; the current record is kept then.
    virtual void xbGetRec(std::int64_t code);
    virtual bool xbLockAppend();
    virtual bool xbFLock();
    virtual bool xbLockFullFile();
    virtual bool xbLockOff();
    virtual bool xbRLock();
    // Reads record n, takes its record lock (one attempt, or retried as retryLock does) and
    // reads the record again under it, so that a change starts from what another program
    // posted before the lock. Raises "Record is locked by another user" when the lock is not
    // had; a read under the lock that fails gives the lock up again. Otherwise it is held.
    void xbRLockFresh(std::int64_t n, XBLockWait wait);
    // Writes RecordArea as record n; n < 1, n > RecordCount or dbAppend state append instead.
    virtual void xbPutRec(std::int64_t recordNumber);
    virtual void xbSetLockProtocol(XBsetLokProtocol protocol);
    virtual bool xbWithIndex();

    // Gives up the unwritten memo changes of the record RecordArea designates (see above);
    // the dataset's cancel.
    void xbMemoCancel();

    // Reads up to `count` records from record `first` on into `buffer` (count * record length
    // bytes at least), decrypted, straight from the file: no event, no current record, no
    // record cache. Returns the number of whole records read; fewer than `count` at the end of
    // the file.
    std::int64_t xbReadRecords(std::int64_t first, std::int64_t count,
                               std::span<std::uint8_t> buffer);
    // Reads records from..from+count-1 (deciphered) into `buffer` (count * record length bytes)
    // in one read; the count read. For whole-table passes.
    std::int64_t readRecordRun(std::int64_t from, std::int64_t count, std::uint8_t* buffer) {
        if (count <= 0 || RecordLength == 0) return 0;
        return xbReadRecords(
            from, count,
            std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count) * RecordLength));
    }
    // Points RecordArea at every record in turn, in physical order, and calls `visit` with its
    // number; records are read in runs of about a megabyte. RecordArea designates what it did
    // before afterwards, also when `visit` raises.
    void xbForEachRecord(const std::function<void(std::int32_t)>& visit);
    // Calls `visit` with every record the table's navigation delivers, in RecordArea; the
    // order is the navigation's here, physical order where a table can read in runs.
    virtual void xbForEachViewed(const std::function<void(std::int32_t)>& visit);
    // Index pages of an encrypted table are enciphered with the table's passwords.
    void indexCipher(std::uint8_t* bytes, std::size_t count, bool encrypt);

    bool xbDelFlag() const;
    // Sets or clears the production-index flag (header byte 28, bit 0) and writes the header at
    // once; nothing when it already is so or the table is read-only.
    void xbSetProductionIndex(bool on = true);
    bool productionIndex() const { return ProductionIndex; }
    void xbHdrRead();
    void xbHdrWrite();
    int xbExternalChange();
    void xbReturnDateTimeUser(std::uint32_t& date, std::uint32_t& time, std::uint32_t& user);
    void xbAssignUserID(std::uint32_t id) { UserID = id; }
    // The memo object of the table kind, created on first call; null for tables without memo.
    XBobjMemo* xbMemoObject();
    MemoKind memoKind() const;

    // The byte offset of record n's one-byte lock under the current protocol.
    std::int64_t recordLockOffset(std::int64_t recordNumber);

    // RecordArea designates the table's own RecordBuffer unless pointed elsewhere.
    std::span<std::uint8_t> recordArea() const { return RecordArea; }
    void setRecordArea(std::span<std::uint8_t> area);
    void resetRecordArea();

    const XBR_DBFHeader& header() const { return Header; }
    const XBP_FieldArray& fields() const { return Fields; }
    std::int64_t recordCount() const { return RecordCount; }
    std::int64_t currentRecord() const { return CurrentRecord; }
    std::uint32_t headerLength() const { return HeaderLength; }
    std::uint32_t recordLength() const { return RecordLength; }
    std::size_t fieldCount() const { return Fields.size(); }
    const std::string& tableAlias() const { return TableAlias; }
    bool atEOF() const { return AtEOF; }
    bool atBOF() const { return AtBOF; }
    bool hasMemo() const { return HasMemo; }
    bool encrypted() const { return Encrypted; }
    bool fileLocked() const { return FileLocked; }
    dbFileState fileState() const { return FileState; }
    dbFileStatus fileStatus() const { return FileStatus; }
    std::uint8_t tableType() const { return TableType; }
    XBsetLokProtocol lockProtocol() const { return LockProtocol; }
    bool recordModified() const { return RecordModified; }
    std::span<const std::uint8_t> savedRecord() const { return SavedRecord; }
    // The cipher of the table's passwords, shared with its memo and index files so that each
    // password's key is derived once.
    DBEncryption& cipher() { return Cipher; }

    bool AutoFlush = false;
    bool UseDeleted = true;

  protected:
    std::int64_t recordOffset(std::int64_t n) const {
        return HeaderLength + (n - 1) * static_cast<std::int64_t>(RecordLength);
    }
    std::int64_t countFromSize(std::int64_t size) const;
    bool xbLockTheFile(std::int64_t offset, std::int64_t length);
    bool lockWholeTable(std::int64_t offset, std::int64_t length);
    void afterRecordIo();
    void writeRecordBytes(std::int64_t offset, std::int64_t count, const std::uint8_t* source);
    // Writes the memo of `field` in RecordArea (its block now `block`, 0 for none) and keeps
    // the old one until the record is written; returns the new block, 0 for an empty text.
    std::int64_t saveFieldMemo(const XBR_DBFField& field, std::int64_t block,
                               std::span<const std::uint8_t> text, std::int64_t& size);
    // After a record write of RecordArea: releases the memo blocks it no longer points at.
    void commitMemoChanges();
    // Gives up the memo changes of RecordArea (see above).
    void cancelMemoChanges();
    // Releases the memo at `block` unless it is 0 or `keep`; a failure only loses the space.
    void releaseMemoQuietly(std::int64_t block, std::int64_t keep);
    // Cuts the file back to `size` after a failed append and puts the end mark back at
    // `recordEnd` when it stood there.
    void restoreEnd(std::int64_t size, std::int64_t recordEnd);
    // Under the append lock: takes the next values of these fields into RecordArea and writes
    // the counters after them.
    void takeAutoIncrementValues(std::span<const std::uint16_t> numbered);

    XBR_DBFHeader Header;
    std::string TableAlias;
    std::int64_t RecordCount = 0;
    std::uint32_t HeaderLength = 0;
    std::uint32_t RecordLength = 0;
    XBP_FieldArray Fields;
    std::int64_t CurrentRecord = 0;
    bool AtEOF = false;
    bool AtBOF = true;
    std::vector<std::uint8_t> RecordBuffer;
    std::span<std::uint8_t> RecordArea;
    bool RecordModified = false;
    std::vector<std::uint8_t> SavedRecord;
    std::vector<std::uint8_t> CryptBuffer;
    std::vector<std::uint8_t> FieldChanged;
    // Some mark in FieldChanged is set: every record read clears them, mostly none.
    bool FieldMarked = false;
    dbFileStatus FileStatus = NotUpdated;
    dbFileState FileState = dbInactive;
    std::uint8_t TableType = 0;
    bool ProductionIndex = false;
    bool MemoFlag = false;
    bool DatabaseFlag = false;
    bool HasMemo = false;
    bool Encrypted = false;
    std::string ReadPassword;
    std::string WritePassword;
    std::uint32_t LastStamp = 0;
    bool ExternalChanged = false;
    bool RecordWritten = false;
    bool FileLocked = false;
    std::uint32_t UserID = 0;
    XBsetLokProtocol LockProtocol = XBsetLokProtocol::Default;
    std::uint32_t FileLockOffset = 0;
    std::uint32_t AppendLockOffset = 0;
    std::uint32_t FileLockLength = 0;
    std::unique_ptr<XBobjMemo> MemoFile;
    DBEncryption Cipher;

    // A memo field of a record area that points at a new memo not yet written to disk.
    struct PendingMemo {
        const std::uint8_t* area;  // RecordArea.data() of the save
        std::uint32_t offset;      // the field in the area
        std::string oldBytes;      // its bytes before the first save
        std::int64_t oldBlock;     // the memo the record on disk points at
        std::int64_t newBlock;     // the memo the area points at now
    };
    std::vector<PendingMemo> PendingMemos;
    std::vector<std::uint16_t> NumberedOnAppend;

  private:
    void openTable(const std::string& password);
    void readDescriptors();
    // Fields from a plain descriptor area; false (or the error, with `raise`) when they do not
    // fit the record.
    bool parseDescriptors(const std::vector<std::uint8_t>& area, bool raise);
};

// Lockables for XBLockHolder (lock_holder.h): one level of the table's record lock (current
// record), append lock and table lock, each released with xbLockOff.
struct XBRecordLock {
    XBO_dBaseDBF* table;
    bool lock() { return table->xbRLock(); }
    void unlock() { table->xbLockOff(); }
};
struct XBAppendLock {
    XBO_dBaseDBF* table;
    bool lock() { return table->xbLockAppend(); }
    void unlock() { table->xbLockOff(); }
};
struct XBFileLock {
    XBO_dBaseDBF* table;
    bool lock() { return table->xbFLock(); }
    void unlock() { table->xbLockOff(); }
};

// Points the table's RecordArea at another record area for the holder's lifetime and back at
// the area it designated before.
class XBRecordAreaScope {
  public:
    XBRecordAreaScope(XBO_dBaseDBF& table, std::span<std::uint8_t> area)
        : table_(table), previous_(table.recordArea()) {
        table_.setRecordArea(area);
    }
    ~XBRecordAreaScope() { table_.setRecordArea(previous_); }
    XBRecordAreaScope(const XBRecordAreaScope&) = delete;
    XBRecordAreaScope& operator=(const XBRecordAreaScope&) = delete;

  private:
    XBO_dBaseDBF& table_;
    std::span<std::uint8_t> previous_;
};

// The stamp of header bytes 16-19 for a time of day.
std::uint32_t headerTimeStamp(int hour, int minute, int second, int millisecond);

}  // namespace voltari
