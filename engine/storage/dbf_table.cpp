/*
 * Opens and works a dBase-family table file. Opening checks the 32-byte header, counts records
 * from the file size and parses the field descriptors; for a protected table it deciphers them
 * when they do not read as plain. All record I/O goes through RecordArea, which normally
 * designates RecordBuffer and can be pointed at caller storage, and the table's cipher is applied
 * to record bytes when the table is encrypted. Memo saves stay pending per record area until a put
 * or append commits them, or a read, a failed write or a cancel gives them up. Header rewrites are
 * held back while a whole-table lock is held, and xbLockOff writes them.
 */
#include "storage/dbf_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "storage/bytes.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/lock_holder.h"
#include "storage/memo.h"
#include "storage/scope_exit.h"
#include "storage/system.h"
#include "storage/vfp_build.h"

namespace voltari {

namespace {

// Together with the 33 bytes of header and descriptor terminator it makes 296, the least header
// length of a version 0x30 table.
constexpr std::uint32_t kVfpExtension = 263;  // backlink area of version 0x30 headers

// Any byte outside these six makes openTable raise a corrupt-header error.
bool acceptedVersion(std::uint8_t v) {
    return v == 0x03 || v == 0x04 || v == 0x30 || v == 0x83 || v == 0x8B || v == 0xF5;
}

// Only the ASCII letters a-z are upper-cased, byte by byte; other bytes of the stem pass
// unchanged, so a file orders.dbf gives ORDERS.
std::string aliasOf(const std::string& fileName) {
    std::string alias = std::filesystem::path(fileName).stem().string();
    std::transform(alias.begin(), alias.end(), alias.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return alias;
}

}  // namespace

// These accessors decode little-endian fields at the offsets of the layout; opening takes the
// record count from the file size, not from recordCount.
std::uint32_t XBR_DBFHeader::recordCount() const {
    return getLE32(&bytes[4]);
}
std::uint16_t XBR_DBFHeader::headerLength() const {
    return getLE16(&bytes[8]);
}
std::uint16_t XBR_DBFHeader::recordLength() const {
    return getLE16(&bytes[10]);
}
std::uint32_t XBR_DBFHeader::timeStamp() const {
    return getLE32(&bytes[16]);
}
std::uint32_t XBR_DBFHeader::userId() const {
    return getLE32(&bytes[20]);
}

// Example: 13:05:09.250 gives ((13*64 + 5)*64 + 9)*1024 + 250 = 54863098.
std::uint32_t headerTimeStamp(int hour, int minute, int second, int millisecond) {
    return ((static_cast<std::uint32_t>(hour) * 64 + minute) * 64 + second) * 1024 + millisecond;
}

XBO_dBaseDBF::XBO_dBaseDBF(const std::string& fileName, const std::string& password, bool readWrite,
                           bool shared)
    : XBO_DiskFile(existingTableFileName(fileName), readWrite, shared) {
    // openTable raises no-such-file when the base class found no file under the resolved name.
    openTable(password);
}

XBO_dBaseDBF::~XBO_dBaseDBF() {
    // Nothing escapes: pending memos give back their new blocks, and an Updated header is written
    // with FileLocked cleared so that xbHdrWrite does not hold it back for a lock that closing
    // ends.
    try {
        // Memos saved for a record never written are garbage; their blocks go back.
        for (const PendingMemo& p : PendingMemos) releaseMemoQuietly(p.newBlock, p.oldBlock);
        PendingMemos.clear();
        if (!Closed && FileStatus == Updated) {
            xbHdrRead();
            FileLocked = false;
            xbHdrWrite();
        }
    } catch (...) {
        // A destructor cannot report; the records themselves are already on disk.
    }
    MemoFile.reset();
    XBO_DiskFile::xbCloseFile();
    // The memo object, which received its own copies of the passwords, is reset before the table's
    // copies go to wipeSecret.
    wipeSecret(ReadPassword);
    wipeSecret(WritePassword);
}

void XBO_dBaseDBF::openTable(const std::string& password) {
    if (!FileFound) xbError(_xbErrNoSuchFile, {FileName});
    // One password serves both reading and writing; readDescriptors, records and xbHdrWrite derive
    // keys from it.
    ReadPassword = WritePassword = password;
    TableAlias = aliasOf(FileName);
    // Sets the lock offsets before any lock can be asked for.
    xbSetLockProtocol(XBsetLokProtocol::Default);
    xbReset();
    FileLocked = false;

    if (xbRead(0, Header.bytes.data(), 32) < 32) xbCorrupt(_xbErrReadFailed, FileName, 0);
    TableType = Header.version();
    if (!acceptedVersion(TableType)) xbCorrupt(_xbErrDBFHeader, FileName, 0);

    HeaderLength = Header.headerLength();
    RecordLength = Header.recordLength();
    const std::uint8_t flags = Header.flags();
    ProductionIndex = flags & 0x01;
    MemoFlag = flags & 0x02;
    DatabaseFlag = flags & 0x04;
    LastStamp = Header.timeStamp();
    Encrypted = Header.encrypted();

    // The password must match the encryption flag both ways: a password for a plain table is an
    // error, and so is none for a protected one.
    if (!Encrypted && !password.empty()) xbEncryptionError(_xbErrUnExpectedPassword, {FileName});
    if (Encrypted && password.empty()) xbEncryptionError(_xbErrNoPassword, {FileName});

    // Three version bytes always have a memo; 0x30 has one only with header flag bit 1.
    HasMemo = TableType == 0x83 || TableType == 0x8B || TableType == 0xF5 ||
              (TableType == 0x30 && MemoFlag);
    CurrentRecord = 0;
    AtEOF = false;
    AtBOF = true;

    // Lengths that would put a descriptor or a record outside the file, or divide by zero.
    const std::uint32_t overhead = TableType == 0x30 ? 33 + kVfpExtension : 33;
    const std::int64_t size = xbFileSize();
    // A header length below the overhead would underflow the descriptor area length in
    // readDescriptors, and a zero record length would divide by zero in countFromSize.
    if (HeaderLength < overhead || RecordLength == 0 || HeaderLength > size)
        xbCorrupt(_xbErrDBFHeader, FileName, 8);
    // The header's own count is not trusted, so a stale header cannot claim records the file
    // lacks.
    RecordCount = countFromSize(size);

    readDescriptors();

    // The byte past the record holds the end mark, so an append writes record and mark from one
    // buffer; setRecordArea demands the same extra byte of any other area.
    RecordBuffer.assign(RecordLength + 1, ' ');
    RecordBuffer[RecordLength] = EOFMark;
    RecordArea = RecordBuffer;
    SavedRecord.assign(RecordLength + 1, ' ');
    CryptBuffer.assign(RecordLength + 1, ' ');
    FieldChanged.assign(Fields.size() + 1, 0);
    FieldMarked = false;
    RecordModified = false;
    FileStatus = NotUpdated;
    FileState = dbBrowse;
    UseDeleted = true;
    AutoFlush = false;
    UserID = 0;
    MemoFile.reset();

    // For a shared table this rereads the header just read and counts again; otherwise it only
    // clears ExternalChanged.
    xbHdrRead();
    // Raised inside the constructor, so the call reaches this class's xbDBFEvent, not a subclass
    // override.
    xbRaiseEvent(dbTableChange, 0);
}

void XBO_dBaseDBF::readDescriptors() {
    const std::uint32_t overhead = TableType == 0x30 ? 33 + kVfpExtension : 33;
    const std::uint32_t areaLength = HeaderLength - overhead;
    // Example: header length 129 in a plain table leaves 96 bytes, three descriptors; a remainder
    // under 32 bytes is ignored.
    std::size_t count = areaLength / 32;
    if (count > kMaxFields) xbCorrupt(_xbErrDBFHeader, FileName, 8);
    std::vector<std::uint8_t> area(count * 32);
    if (xbRead(32, area.data(), static_cast<std::int64_t>(area.size())) <
        static_cast<std::int64_t>(area.size()))
        xbCorrupt(_xbErrReadFailed, FileName, 32);
    if (Encrypted) {
        // The key comes from the read password. A stored check value of 0 means none is kept; any
        // other value must match the key's.
        const CipherKey& key = Cipher.key(ReadPassword);
        const std::uint32_t check = getLE32(&Header.bytes[24]);
        if (check != 0 && check != key.checkValue())
            xbEncryptionError(_xbErrBadPassword, {FileName});
        // This program keeps the descriptors of a protected table plain; earlier versions
        // enciphered them. Plain ones that add up to the record are taken as they stand.
        if (parseDescriptors(area, false)) return;
        // Deciphered in place; descriptors that then do not fit the record are reported as a bad
        // password.
        Encryption(key, area.data(), area.data(), area.size(), DecryptDirection);
    }
    parseDescriptors(area, true);
}

bool XBO_dBaseDBF::parseDescriptors(const std::vector<std::uint8_t>& area, bool raise) {
    const std::size_t count = area.size() / 32;
    Fields.clear();
    Fields.reserve(count);
    // Starts at 1 because byte 0 of every record is the deletion flag.
    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = &area[i * 32];
        // Some writers pad the header after the terminator; a name cannot start with 0x0D.
        if (d[0] == 0x0D) break;
        XBR_DBFField f;
        std::memcpy(f.raw.data(), d, 32);
        const auto* nameEnd = static_cast<const std::uint8_t*>(std::memchr(d, 0, 11));
        f.name.assign(reinterpret_cast<const char*>(d), nameEnd ? nameEnd - d : 11);
        f.type = static_cast<char>(d[11]);
        if (f.type == 'C') {
            // Example: bytes 16 and 17 of 0x2C and 0x01 give 1*256 + 44 = 300. Other types keep a
            // one-byte length and read byte 17 as decimals.
            f.length = d[17] * 256u + d[16];
            f.decimals = 0;
        } else {
            f.length = d[16];
            f.decimals = d[17];
        }
        f.offset = offset;
        f.number = static_cast<std::uint16_t>(i + 1);
        // Example with record length 101: fields of 60 and 40 bytes take offsets 1 to 100, and a
        // further 1-byte field at offset 101 fails because 101 + 1 > 101.
        if (f.length == 0 || offset + f.length > RecordLength) {
            if (!raise) return false;
            // Descriptors deciphered with the wrong key are noise.
            if (Encrypted) xbEncryptionError(_xbErrBadPassword, {FileName});
            // The position reported is the length byte of the failing descriptor.
            xbCorrupt(_xbErrDBFHeader, FileName, static_cast<std::int64_t>(32 + i * 32 + 16));
        }
        offset += f.length;
        Fields.push_back(std::move(f));
    }
    // A protected table's fields must fill the record exactly, which tells a right key from a
    // wrong one; a plain table may leave bytes over.
    if (Encrypted && offset != RecordLength) {
        if (!raise) return false;
        xbEncryptionError(_xbErrBadPassword, {FileName});
    }
    return true;
}

std::int64_t XBO_dBaseDBF::countFromSize(std::int64_t size) const {
    if (RecordLength == 0 || size <= HeaderLength) return 0;
    // Example: header 129, record length 100 and size 1130 give 1001 / 100 = 10; the trailing end
    // mark and any partial record fall to the division.
    std::int64_t n = (size - HeaderLength) / RecordLength;
    // Capped to the range of the std::int32_t record numbers xbForEachRecord passes on.
    return std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max());
}

void XBO_dBaseDBF::setRecordArea(std::span<std::uint8_t> area) {
    // A shorter area is refused and RecordBuffer is used instead, because reads, appends and the
    // end mark index up to RecordLength.
    RecordArea = area.size() >= RecordLength + 1u ? area : std::span<std::uint8_t>(RecordBuffer);
}

void XBO_dBaseDBF::resetRecordArea() {
    RecordArea = RecordBuffer;
}

bool XBO_dBaseDBF::xbDelFlag() const {
    // Reads whichever area RecordArea designates, which during xbForEachRecord is the record being
    // visited.
    return !RecordArea.empty() && RecordArea[0] == '*';
}

void XBO_dBaseDBF::xbHdrRead() {
    // Without sharing no other program changes the file, so header and count stay as held.
    if (!Shared || Closed) {
        ExternalChanged = false;
        return;
    }
    XBR_DBFHeader fresh;
    if (xbRead(0, fresh.bytes.data(), 32) < 32) xbCorrupt(_xbErrReadFailed, FileName, 0);
    const std::int64_t count = countFromSize(xbFileSize());
    const std::uint32_t stamp = fresh.timeStamp();
    // A different count from the file size, or a different stamp, means another writer changed the
    // table since the last reread.
    ExternalChanged = count != RecordCount || stamp != LastStamp;
    Header = fresh;
    RecordCount = count;
    LastStamp = stamp;
}

void XBO_dBaseDBF::xbSetProductionIndex(bool on) {
    if (ProductionIndex == on || Closed || !ReadWrite) return;
    ProductionIndex = on;
    // Marking the header Updated is what lets xbHdrWrite go ahead.
    FileStatus = Updated;
    xbHdrWrite();
}

void XBO_dBaseDBF::xbHdrWrite() {
    // The FileLocked test is the hold-back during a whole-table lock.
    if (Closed || !ReadWrite || FileStatus != Updated || FileLocked) return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const int ms =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    LastStamp = headerTimeStamp(local.tm_hour, local.tm_min, local.tm_sec, ms);
    auto& b = Header.bytes;
    // Bytes 1-3 take the local date: year modulo 100, month 1-12, day of month.
    b[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    b[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    b[3] = static_cast<std::uint8_t>(local.tm_mday);
    putLE32(&b[4], static_cast<std::uint32_t>(RecordCount));
    // Byte 28 is rebuilt from the three flags alone; any other bit it had is written as 0.
    b[28] = static_cast<std::uint8_t>((ProductionIndex ? 1 : 0) | (MemoFlag ? 2 : 0) |
                                      (DatabaseFlag ? 4 : 0));
    putLE32(&b[16], LastStamp);
    b[15] = Encrypted ? 1 : 0;
    putLE32(&b[20], UserID);
    // The check value comes from the write password's key; readDescriptors compares it with the
    // read password's key at the next open.
    if (Encrypted) putLE32(&b[24], Cipher.key(WritePassword).checkValue());
    XBO_DiskFile::xbWrite(0, b.data(), 32);
    // Cleared only after the write returns, so a header write that throws stays pending.
    FileStatus = NotUpdated;
}

int XBO_dBaseDBF::xbExternalChange() {
    xbHdrRead();
    // Bit 1: this object wrote a record since the last call. Bit 2: the reread header shows
    // another writer. Both give 3, and each change is reported once.
    int result = (RecordWritten ? 1 : 0) | (ExternalChanged ? 2 : 0);
    RecordWritten = false;
    ExternalChanged = false;
    return result;
}

void XBO_dBaseDBF::xbReturnDateTimeUser(std::uint32_t& date, std::uint32_t& time,
                                        std::uint32_t& user) {
    xbHdrRead();
    const auto& b = Header.bytes;
    // Year byte Y, month M and day D give Y*65536 + M*256 + D.
    date = (std::uint32_t{b[1]} * 256 + b[2]) * 256 + b[3];
    time = LastStamp;
    user = Header.userId();
}

void XBO_dBaseDBF::afterRecordIo() {
    RecordModified = false;
    // Only dbCopy survives a read or write; every other state becomes dbBrowse.
    if (FileState != dbCopy) FileState = dbBrowse;
}

bool XBO_dBaseDBF::xbDBFEvent(dbFileEvent, std::int64_t) {
    return true;
}

bool XBO_dBaseDBF::xbRaiseEvent(dbFileEvent event, std::int64_t recordNumber) {
    // The hook sees RecordModified as the read or write left it; afterRecordIo runs whatever the
    // hook returns.
    const bool result = xbDBFEvent(event, recordNumber);
    if (event == dbPostRead || event == dbPostWrite) afterRecordIo();
    return result;
}

void XBO_dBaseDBF::xbStatusUpdate(int, std::int64_t, std::int64_t) {}

void XBO_dBaseDBF::xbGetRec(std::int64_t code) {
    // An empty table is reread in case another program appended since. Still empty, it sets both
    // AtBOF and AtEOF and reads nothing.
    if (RecordCount == 0) {
        xbHdrRead();
        if (RecordCount == 0) {
            AtEOF = AtBOF = true;
            return;
        }
    }
    // Code 0 returns only after the empty check, so it can still set AtBOF and AtEOF.
    if (code == 0) return;
    AtEOF = AtBOF = false;
    std::int64_t target;
    switch (code) {
        case ReadCurrent:
            target = CurrentRecord;
            break;
        case ReadBottom:
            target = RecordCount;
            break;
        case ReadTop:
            target = 1;
            break;
        case ReadNext:
            target = CurrentRecord + 1;
            break;
        case ReadPrevious:
            // Before the first record: AtBOF is set, and CurrentRecord and RecordArea stay as they
            // were.
            if (CurrentRecord <= 1) {
                AtBOF = true;
                return;
            }
            target = CurrentRecord - 1;
            break;
        default:
            if (code < 1) xbError(_xbErrDBFRecordNo, {static_cast<long long>(code), FileName});
            target = code;
    }
    if (target < 1) xbError(_xbErrDBFRecordNo, {static_cast<long long>(target), FileName});
    // Example with 10 records: ReadNext from 10 asks for 11, which sets AtEOF after a reread,
    // while 12 raises a record-number error.
    if (target > RecordCount) {
        xbHdrRead();
        if (target > RecordCount) {
            if (target == RecordCount + 1) {
                AtEOF = true;
                return;
            }
            xbError(_xbErrDBFRecordNo, {static_cast<long long>(target), FileName});
        }
    }
    // Pending memo changes of this area are given up before its bytes are overwritten, so their
    // new blocks are released.
    cancelMemoChanges();
    xbRaiseEvent(dbPreRead, code);
    if (xbRead(recordOffset(target), RecordArea.data(), RecordLength) < RecordLength)
        xbCorrupt(_xbErrReadFailed, FileName, recordOffset(target));
    if (Encrypted)
        Cipher(ReadPassword, RecordArea.data(), RecordArea.data(), RecordLength, DecryptDirection);
    CurrentRecord = target;
    xbRaiseEvent(dbPostRead, target);
    // SavedRecord keeps the record as read, for xbPutRec to write back.
    copyBytes(SavedRecord.data(), RecordArea.data(), RecordLength);
}

std::int64_t XBO_dBaseDBF::xbReadRecords(std::int64_t first, std::int64_t count,
                                         std::span<std::uint8_t> buffer) {
    if (first < 1 || count <= 0) return 0;
    // Never more than the buffer holds: a 250-byte buffer with record length 100 takes at most 2
    // records.
    count = std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size() / RecordLength));
    // The disk file's own read: a record cache of a subclass serves single records only.
    const std::int64_t got =
        XBO_DiskFile::xbRead(recordOffset(first), buffer.data(), count * RecordLength);
    // A partial record at the end of the file is neither counted nor deciphered.
    const std::int64_t records = got / RecordLength;
    if (Encrypted) {
        for (std::int64_t i = 0; i < records; ++i) {
            std::uint8_t* record = buffer.data() + i * RecordLength;
            Cipher(ReadPassword, record, record, RecordLength, DecryptDirection);
        }
    }
    return records;
}

void XBO_dBaseDBF::indexCipher(std::uint8_t* bytes, std::size_t count, bool encrypt) {
    if (!Encrypted) return;
    // Enciphering uses the write password and deciphering the read password.
    Cipher(encrypt ? WritePassword : ReadPassword, bytes, bytes, count,
           encrypt ? EncryptDirection : DecryptDirection);
}

void XBO_dBaseDBF::xbForEachRecord(const std::function<void(std::int32_t)>& visit) {
    xbHdrRead();
    // The count is fixed after one reread; records appended during the pass are not visited.
    const std::int64_t count = RecordCount;
    const std::int64_t length = std::max<std::uint32_t>(RecordLength, 1);
    // Example: record length 100 gives 1048576 / 100 = 10485 records per run; a record over a
    // megabyte still gets a run of one.
    const std::int64_t perRun = std::max<std::int64_t>(1, (1 << 20) / length);
    // The extra byte gives the run's last record the length + 1 span setRecordArea requires;
    // without it that record would fall back to RecordBuffer, which this pass does not fill.
    std::vector<std::uint8_t> run(static_cast<std::size_t>(perRun * length + 1), ' ');
    const std::span<std::uint8_t> own = RecordArea;
    // Puts the caller's area back however the loop ends, including when `visit` throws.
    ScopeExit restore([&] { setRecordArea(own); });
    for (std::int64_t first = 1; first <= count; first += perRun) {
        const std::int64_t got = xbReadRecords(first, std::min(perRun, count - first + 1), run);
        for (std::int64_t i = 0; i < got; ++i) {
            setRecordArea(std::span<std::uint8_t>(run.data() + i * length,
                                                  static_cast<std::size_t>(length + 1)));
            visit(static_cast<std::int32_t>(first + i));
        }
        // A short run means the file ends before the counted records, and the pass stops.
        if (got < std::min(perRun, count - first + 1)) break;
    }
}

void XBO_dBaseDBF::xbForEachViewed(const std::function<void(std::int32_t)>& visit) {
    // Goes through xbGetRec, so events fire and each record is read alone; a current record that
    // is not positive as std::int32_t ends the walk.
    for (xbGetRec(ReadTop); !AtEOF; xbGetRec(ReadNext)) {
        const auto record = static_cast<std::int32_t>(CurrentRecord);
        if (record <= 0) break;
        visit(record);
    }
}

void XBO_dBaseDBF::writeRecordBytes(std::int64_t offset, std::int64_t count,
                                    const std::uint8_t* source) {
    if (!Encrypted) {
        xbWrite(offset, source, count);
        return;
    }
    // The record itself is the cipher unit; the end mark of an append stays plain.
    Cipher(WritePassword, source, CryptBuffer.data(), RecordLength, EncryptDirection);
    // Only an append passes RecordLength + 1 bytes; its last byte is the end mark.
    if (count > RecordLength) CryptBuffer[RecordLength] = source[RecordLength];
    xbWrite(offset, CryptBuffer.data(), count);
}

// ---- memo changes -------------------------------------------------------------------------

namespace {

bool sameArea(const std::uint8_t* a, std::span<const std::uint8_t> b) {
    // Entries are matched by the address of the area, so the same field in two areas makes two
    // entries.
    return a == b.data();
}

}  // namespace

void XBO_dBaseDBF::releaseMemoQuietly(std::int64_t block, std::int64_t keep) {
    // Nothing happens for block 0, for the block the record still needs, or before a memo object
    // exists.
    if (block == 0 || block == keep || !MemoFile) return;
    try {
        MemoFile->moMemoBlockRelease(block);
    } catch (...) {
        // The blocks stay in use unreferenced: space lost, no memo damaged.
    }
}

std::int64_t XBO_dBaseDBF::saveFieldMemo(const XBR_DBFField& field, std::int64_t block,
                                         std::span<const std::uint8_t> text, std::int64_t& size) {
    XBobjMemo* memo = xbMemoObject();
    // A table kind without a memo has no memo object, and saving a memo field raises a field-type
    // error.
    if (!memo) xbError(_xbErrFieldType, {field.name});
    auto pending = std::find_if(PendingMemos.begin(), PendingMemos.end(), [&](const auto& p) {
        return sameArea(p.area, RecordArea) && p.offset == field.offset;
    });
    // The first save of a field in this area records its bytes and block before any change, as
    // both oldBlock and newBlock; later saves reuse the entry.
    if (pending == PendingMemos.end()) {
        PendingMemos.push_back(
            {RecordArea.data(), field.offset,
             std::string(reinterpret_cast<const char*>(&RecordArea[field.offset]), field.length),
             block, block});
        pending = PendingMemos.end() - 1;
    }
    // `size` is in and out: it is clamped to 0 through the text length, and 0 stores no memo and
    // gives block 0.
    size = std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(text.size()));
    std::int64_t next = 0;
    if (size > 0) {
        next = block;
        // Whatever `next` holds after moMemoWrite becomes the field's new block.
        memo->moMemoWrite(text, next, size, XBobjMemo::Release::Deferred);
    }
    // A memo of an earlier save of this field was never written into a record on disk: it
    // can go as soon as its successor is there.
    const std::int64_t previous = pending->newBlock;
    pending->newBlock = next;
    // Example: the disk record points at block 5, a first save writes 9 and a second writes 12.
    // Here 9 is released, while 5 waits for the commit and 12 for commit or cancel.
    if (previous != pending->oldBlock && previous != next) releaseMemoQuietly(previous, 0);
    return next;
}

void XBO_dBaseDBF::commitMemoChanges() {
    std::erase_if(PendingMemos, [this](const PendingMemo& p) {
        if (!sameArea(p.area, RecordArea)) return false;
        // Once the record is on disk, the old block goes unless the new memo kept the same block.
        releaseMemoQuietly(p.oldBlock, p.newBlock);
        return true;
    });
}

void XBO_dBaseDBF::cancelMemoChanges() {
    if (PendingMemos.empty()) return;  // every record read passes here
    std::erase_if(PendingMemos, [this](const PendingMemo& p) {
        if (!sameArea(p.area, RecordArea)) return false;
        releaseMemoQuietly(p.newBlock, p.oldBlock);
        // The field's bytes from before the first save return, so the area points at the old memo
        // again.
        std::copy(p.oldBytes.begin(), p.oldBytes.end(), RecordArea.begin() + p.offset);
        return true;
    });
}

void XBO_dBaseDBF::xbMemoCancel() {
    cancelMemoChanges();
}

void XBO_dBaseDBF::xbPutRec(std::int64_t n) {
    xbRaiseEvent(dbPreWrite, n);
    // A put that becomes an append has raised dbPreWrite with n; xbAppend raises it again with 0.
    if (n > RecordCount || n < 1 || FileState == dbAppend) {
        xbAppend();
        return;
    }
    FileStatus = Updated;
    try {
        writeRecordBytes(recordOffset(n), RecordLength, RecordArea.data());
        // The header is reread before the rewrite so that the count and stamp reflect the file;
        // under a table lock the rewrite waits.
        xbHdrRead();
        xbHdrWrite();
    } catch (...) {
        // A put that fails is no put: part of the record may have reached the file, so the
        // record as last read or written goes back when the table has it.
        if (n == CurrentRecord) {
            try {
                writeRecordBytes(recordOffset(n), RecordLength, SavedRecord.data());
            } catch (...) {
                // The failure reported is the put's.
            }
        }
        cancelMemoChanges();
        throw;
    }
    // Old memo blocks are released only after the record pointing at the new ones is written.
    commitMemoChanges();
    CurrentRecord = n;
    RecordWritten = true;
    xbRaiseEvent(dbPostWrite, n);
    if (AutoFlush) xbFlush();
    std::copy_n(RecordArea.begin(), RecordLength, SavedRecord.begin());
}

std::vector<std::uint16_t> XBO_dBaseDBF::autoIncrementFields() const {
    std::vector<std::uint16_t> numbers;
    if (TableType != 0x30) return numbers;
    for (const XBR_DBFField& f : Fields)
        if (f.type == 'I' && f.length == 4 &&
            (f.raw[18] & kVfpFieldAutoIncrement) == kVfpFieldAutoIncrement)
            numbers.push_back(f.number);
    return numbers;
}

void XBO_dBaseDBF::takeAutoIncrementValues(std::span<const std::uint16_t> numbered) {
    for (const std::uint16_t number : numbered) {
        if (number < 1 || number > Fields.size()) continue;
        const XBR_DBFField& f = Fields[number - 1];
        if (f.type != 'I' || f.length != 4) continue;
        // The descriptor as another program left it: the one in memory is as old as the open.
        const std::int64_t at = 32 + static_cast<std::int64_t>(number - 1) * 32 + 19;
        std::uint8_t counter[5];
        if (xbRead(at, counter, 5) != 5) xbCorrupt(_xbErrReadFailed, FileName, at);
        const std::uint32_t value = getLE32(counter);
        // A stored step of 0 counts as 1.
        const std::uint8_t step = counter[4] ? counter[4] : 1;
        putLE32(RecordArea.data() + f.offset, value);
        std::uint8_t next[4];
        // The descriptor keeps value + step, wrapping in 32 bits, and is written to the file
        // before the record.
        putLE32(next, value + step);
        XBO_DiskFile::xbWrite(at, next, 4);
    }
}

void XBO_dBaseDBF::xbAppend() {
    std::vector<std::uint16_t> numbered;
    // The swap empties NumberedOnAppend, so this append consumes the request whether it writes or
    // not.
    numbered.swap(NumberedOnAppend);
    // Two programs appending at once would both write the slot after the last record; the
    // append lock is what keeps them apart, so an append that cannot get it does not happen.
    {
        // When this block ends, on success or throw, the holder releases the lock through
        // xbLockOff.
        XBLockHolder appendLock(XBAppendLock{this});
        if (!appendLock) xbError(_xbErrLockFailed, {FileName});
        xbRaiseEvent(dbPreWrite, 0);
        takeAutoIncrementValues(numbered);
        RecordModified = true;
        FileStatus = Updated;
        // For a shared table the count is reread under the lock, so the new record follows any
        // record another program appended.
        xbHdrRead();
        RecordArea[0] = ' ';
        // The end mark in the byte after the record lets one write put both on disk.
        RecordArea[RecordLength] = EOFMark;
        // The count grows only once the record is on disk, so that a failed write leaves a
        // header that claims no record the file does not hold.
        const std::int64_t previousCount = RecordCount;
        const std::int64_t previousCurrent = CurrentRecord;
        const std::int64_t next = RecordCount + 1;
        const std::int64_t oldSize = xbFileSize();
        try {
            writeRecordBytes(recordOffset(next), RecordLength + 1, RecordArea.data());
            RecordCount = next;
            CurrentRecord = next;
            xbHdrWrite();
        } catch (...) {
            // An append that fails is no append: the record goes again, and so does a count
            // that part of a header write may have left.
            restoreEnd(oldSize, recordOffset(next));
            RecordCount = previousCount;
            CurrentRecord = previousCurrent;
            try {
                // FileStatus is still Updated, so this rewrites the header with the old count.
                xbHdrWrite();
            } catch (...) {
                // FileStatus stays Updated: the next header write, or closing, tries again.
            }
            cancelMemoChanges();
            throw;
        }
        commitMemoChanges();
    }
    // Reached only by a completed append; CurrentRecord is the new record.
    AtEOF = AtBOF = false;
    xbRaiseEvent(dbPostWrite, 0);
    if (AutoFlush) xbFlush();
    std::copy_n(RecordArea.begin(), RecordLength, SavedRecord.begin());
}

void XBO_dBaseDBF::restoreEnd(std::int64_t size, std::int64_t recordEnd) {
    // Best effort: the caller reports the write that failed, not its clean-up. Under the append
    // lock nobody else writes past the last record.
    if (Closed) return;
    // When the file cannot be cut back, nothing more is tried.
    if (!cutFile(size)) return;
    // The mark is put back only when the old size left exactly one byte after the last record.
    if (size == recordEnd + 1) {
        const std::uint8_t mark = EOFMark;
        try {
            XBO_DiskFile::xbWrite(recordEnd, &mark, 1);
        } catch (const EXbaseException&) {
        }
    }
}

void XBO_dBaseDBF::xbFlush() {
    XBO_DiskFile::xbFlush();
    // A memo file that is missing or unreadable has nothing to flush; its first real use
    // reports it.
    XBobjMemo* memo = MemoFile.get();
    // A memo-bearing kind flushes its memo even before first use. Failing to create the memo
    // object here is ignored.
    if (!memo && HasMemo) {
        try {
            memo = xbMemoObject();
        } catch (const EXbaseError&) {
            memo = nullptr;
        }
    }
    if (memo) memo->xbFlush();
    xbRaiseEvent(dbFlush, CurrentRecord);
}

void XBO_dBaseDBF::xbRename(const std::string& newName) {
    // The memo object is created, if not yet, while FileName still has the old name; afterwards it
    // is renamed to match.
    XBobjMemo* memo = HasMemo ? xbMemoObject() : nullptr;
    XBO_DiskFile::xbRename(newName);
    TableAlias = aliasOf(FileName);
    if (memo) memo->moRename(FileName);
}

MemoKind XBO_dBaseDBF::memoKind() const {
    switch (TableType) {
        case 0x83:
            return MemoKind::DBase3;
        case 0x8B:
            return MemoKind::DBase4;
        case 0xF5:
            return MemoKind::FoxPro;
        case 0x30:
            return MemoFlag ? MemoKind::FoxPro : MemoKind::None;
        default:
            return MemoKind::None;
    }
}

XBobjMemo* XBO_dBaseDBF::xbMemoObject() {
    // Created once and kept for the table's life; later calls return the same object.
    if (MemoFile) return MemoFile.get();
    switch (memoKind()) {
        case MemoKind::DBase3:
            MemoFile = std::make_unique<XBobjMemo>(*this);
            break;
        case MemoKind::DBase4:
            MemoFile = std::make_unique<XBobjMemo4>(*this);
            break;
        case MemoKind::FoxPro:
            MemoFile = std::make_unique<XBobjFXMemo20>(*this);
            break;
        case MemoKind::None:
            return nullptr;
    }
    // The memo follows the table's lock protocol and passwords.
    MemoFile->moSetLockProtocol(LockProtocol);
    MemoFile->MemoEncrypted = true;
    MemoFile->ReadPassword = ReadPassword;
    MemoFile->WritePassword = WritePassword;
    return MemoFile.get();
}

// ---- locks ------------------------------------------------------------------------------

void XBO_dBaseDBF::xbSetLockProtocol(XBsetLokProtocol protocol) {
    // Protocols ordered after FoxLock are ignored, and the current one stays.
    if (protocol > XBsetLokProtocol::FoxLock) return;
    LockProtocol = protocol;
    const LockGeometry g = lockGeometry(protocol);
    FileLockOffset = g.FileLockOffset;
    AppendLockOffset = g.AppendLockOffset;
    FileLockLength = g.FileLockLength;
    if (MemoFile) MemoFile->moSetLockProtocol(protocol);
}

bool XBO_dBaseDBF::xbWithIndex() {
    // Because this returns false, Default and FoxLock record locks sit at FileLockOffset plus the
    // record's file offset.
    return false;
}

std::int64_t XBO_dBaseDBF::recordLockOffset(std::int64_t n) {
    switch (LockProtocol) {
        case XBsetLokProtocol::Default:
        case XBsetLokProtocol::FoxLock:
            if (xbWithIndex()) return std::int64_t{AppendLockOffset} - n;
            return std::int64_t{FileLockOffset} + recordOffset(n);
        case XBsetLokProtocol::DB4Lock:
            // Example for record 3: DB4Lock gives AppendLockOffset - 4, and ClipLock below gives
            // FileLockOffset + 3.
            return std::int64_t{AppendLockOffset} - n - 1;
        case XBsetLokProtocol::ClipLock:
            return std::int64_t{FileLockOffset} + n;
    }
    // xbRLock refuses a negative offset as no lock.
    return -1;
}

bool XBO_dBaseDBF::xbLockTheFile(std::int64_t offset, std::int64_t length) {
    // Under a whole-table lock no byte is locked; the level count rises so that the matching
    // xbLockOff has something to undo.
    if (FileLocked) {
        IncLockCount();
        return true;
    }
    return xbLockRecord(offset, length);
}

bool XBO_dBaseDBF::xbRLock() {
    const std::int64_t offset = recordLockOffset(CurrentRecord);
    if (offset < 0) return false;
    return xbLockTheFile(offset, 1);
}

void XBO_dBaseDBF::xbRLockFresh(std::int64_t n, XBLockWait wait) {
    // The first read positions the record so that xbRLock locks its byte; the read after the lock
    // takes what another program posted before it.
    xbGetRec(n);
    const bool locked =
        wait == XBLockWait::Retry ? retryLock([this] { return xbRLock(); }) : xbRLock();
    if (!locked) xbError(_xbErrRecordLockAlready);
    try {
        xbGetRec(n);
    } catch (...) {
        try {
            // Lock errors while giving the lock up are dropped, so that the read's failure is what
            // propagates.
            xbLockOff();
        } catch (const EXbaseException&) {
        }
        throw;
    }
}

bool XBO_dBaseDBF::xbLockAppend() {
    return xbLockTheFile(AppendLockOffset, 1);
}

bool XBO_dBaseDBF::lockWholeTable(std::int64_t offset, std::int64_t length) {
    if (FileLocked) {
        IncLockCount();
        return true;
    }
    FileLocked = xbLockRecord(offset, length);
    // The header is reread once locked; no other program can change it until xbLockOff.
    if (FileLocked) xbHdrRead();
    return FileLocked;
}

bool XBO_dBaseDBF::xbFLock() {
    return lockWholeTable(FileLockOffset, FileLockLength);
}

bool XBO_dBaseDBF::xbLockFullFile() {
    return lockWholeTable(0, 0x7FFFFFFF);
}

bool XBO_dBaseDBF::xbLockOff() {
    const bool result = XBO_DiskFile::xbUnLock();
    // FileLocked clears only when the last level goes; the header write held back during the lock
    // happens then.
    if (FileLocked && LockCount <= 0) {
        FileLocked = false;
        xbHdrWrite();
    }
    return result;
}

}  // namespace voltari
