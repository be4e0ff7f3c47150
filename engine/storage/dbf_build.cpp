// Table builders; the layouts written here are tabled in dbf_build.h.
#include "storage/dbf_build.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/file_names.h"
#include "storage/globals.h"

namespace voltari {

namespace {

// Strips blanks and tabs from both ends; a name made only of them becomes empty.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

// FileName is declared before TableName, so it is built first and TableName can read its stem: a
// name " data/cust.dbf " gives FileName "data/cust.dbf" and TableName "cust".
XBO_DBFBuild::XBO_DBFBuild(const std::string& fileName)
    : FileName(tableFileName(trimmed(fileName))),
      TableName(std::filesystem::path(FileName).stem().string()) {}

XBO_DBFBuild::~XBO_DBFBuild() {
    completeOnDestruction();
}

void XBO_DBFBuild::completeOnDestruction() {
    // Complete sets Completed before it writes anything, so a Complete that failed or was
    // cancelled is not run a second time here.
    if (Completed) return;
    try {
        Complete();
    } catch (...) {
        // Nothing can report from here; a caller who cares calls Complete itself.
    }
}

void XBO_DBFBuild::InsertField(std::string_view name, char type, int length, int decimals) {
    // Name bytes 0-9 take at most 10 characters, so byte 10 stays 0 and ends even a full-length
    // name.
    if (name.empty()) return;
    std::array<std::uint8_t, 32> d{};
    const std::size_t n = std::min<std::size_t>(name.size(), 10);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
    type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    d[11] = static_cast<std::uint8_t>(type);
    std::uint32_t fieldLength;
    // Only C keeps a 16-bit length. Memo-like types ignore the length given, and D and L have
    // fixed sizes.
    switch (type) {
        case 'B':
        case 'G':
        case 'M':
            d[16] = 10;
            fieldLength = 10;
            HasMemoField = true;
            break;
        case 'C': {
            // A length is cut to its low 16 bits, split into byte 16 (low) and byte 17 (high): 300
            // is 0x012C, giving 0x2C and 0x01, while 70000 becomes 4464.
            const auto l = static_cast<std::uint32_t>(length) & 0xFFFF;
            d[16] = static_cast<std::uint8_t>(l & 0xFF);
            d[17] = static_cast<std::uint8_t>(l >> 8);
            fieldLength = l;
            break;
        }
        case 'D':
            d[16] = 8;
            fieldLength = 8;
            break;
        case 'L':
            d[16] = 1;
            fieldLength = 1;
            break;
        default:
            // fieldLength comes from the byte as stored, not from `length`, so RecordLength always
            // matches the descriptors: a length of 300 on an N field stores 44 and adds 44.
            d[16] = static_cast<std::uint8_t>(length);
            d[17] = static_cast<std::uint8_t>(decimals);
            fieldLength = d[16];
    }
    // RecordLength starts at 1 for the deletion flag byte in front of the fields.
    RecordLength += fieldLength;
    Add(std::make_unique<XBR_FieldBytes>(d));
}

void XBO_DBFBuild::WriteDBF() {
    // 32 header bytes, 32 per descriptor, and 1 terminator. Three fields give 129, so the 0x0D
    // goes at 128 and the end mark at 129.
    const std::size_t headerLength = Items.size() * 32 + 33;
    // Both lengths are 16-bit in the header; a larger table would be written unreadable.
    if (headerLength > 0xFFFF || RecordLength > 0xFFFF) xbError(_xbErrInvalidFieldList);
    // One byte more than the header holds the end mark. Everything not set below, including the
    // record count at 4-7, stays 0.
    std::vector<std::uint8_t> bytes(headerLength + 1, 0);
    bytes[0] = versionByte();
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts years from 1900, so taking it mod 100 gives the year's last two digits.
    bytes[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    bytes[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    bytes[3] = static_cast<std::uint8_t>(local.tm_mday);
    putLE16(&bytes[8], static_cast<std::uint16_t>(headerLength));
    putLE16(&bytes[10], static_cast<std::uint16_t>(RecordLength));
    // Byte 29 is written even when 0, which names no driver.
    bytes[29] = LanguageDriver;
    for (std::size_t i = 0; i < Items.size(); ++i)
        std::memcpy(&bytes[32 * (i + 1)], Items[i]->data(), 32);
    bytes[headerLength - 1] = 0x0D;
    bytes[headerLength] = EOFMark;
    // Writes the whole header from offset 0 into the file just reopened by Complete.
    File->xbWrite(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

std::string XBO_DBFBuild::memoName(std::string_view extension) const {
    std::filesystem::path p(FileName);
    const std::string tableExt = p.extension().string();
    // A single lower-case letter anywhere in the table's extension is enough to make the memo
    // extension lower case, so ".Dbf" gives ".dbt".
    const bool lower = std::any_of(tableExt.begin(), tableExt.end(),
                                   [](unsigned char c) { return std::islower(c); });
    std::string ext(extension);
    for (char& c : ext)
        c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c))
                                    : std::toupper(static_cast<unsigned char>(c)));
    p.replace_extension(ext);
    return p.string();
}

void XBO_DBFBuild::writeMemoFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Every memo file is written whole from offset 0 and closed at once. Only the table file stays
    // open.
    XBO_DiskFile memo(name, true, false);
    memo.xbReWrite();
    memo.xbWrite(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    memo.xbCloseFile();
}

void XBO_DBFBuild::WriteDBT() {
    std::vector<std::uint8_t> bytes(513, 0);
    // Next free block is 1, because block 0 is this header. The table name fills at most 8 bytes
    // at offset 8 and the rest stays 0.
    putLE32(&bytes[0], 1);
    std::memcpy(&bytes[8], TableName.data(), std::min<std::size_t>(TableName.size(), 8));
    bytes[512] = EOFMark;
    writeMemoFile(memoName(".DBT"), bytes);
}

XBO_DB4Build::XBO_DB4Build(const std::string& fileName) : XBO_DBFBuild(fileName) {
    MemoVersion = 0x8B;
}

// Each family completes in its own destructor: by the base's, WriteDBT is the base's again.
XBO_DB4Build::~XBO_DB4Build() {
    completeOnDestruction();
}

void XBO_DB4Build::WriteDBT() {
    // Only 24 bytes are written; the layout table in the header file says the memo object grows it
    // to a full block later.
    std::vector<std::uint8_t> bytes(24, 0);
    putLE32(&bytes[0], 1);
    std::memcpy(&bytes[8], TableName.data(), std::min<std::size_t>(TableName.size(), 8));
    bytes[18] = 2;
    bytes[19] = 1;
    putLE16(&bytes[20], 512);
    writeMemoFile(memoName(".DBT"), bytes);
}

XBO_DBFoxBuild::XBO_DBFoxBuild(const std::string& fileName) : XBO_DBFBuild(fileName) {
    MemoVersion = 0xF5;
}

XBO_DBFoxBuild::~XBO_DBFoxBuild() {
    completeOnDestruction();
}

void XBO_DBFoxBuild::WriteDBT() {
    std::vector<std::uint8_t> bytes(512, 0);
    // Big-endian: 512 header bytes in blocks of 64 make block 8 the first free one.
    putBE32(&bytes[0], 8);
    bytes[6] = 0;
    // Bytes 6-7 are the big-endian block size 64: the high byte is 0 and the low byte is 64.
    bytes[7] = 64;
    writeMemoFile(memoName(".FPT"), bytes);
}

void XBO_DBFBuild::Complete() {
    // Set before the WriteFlag test, so a cancelled build counts as done and its destructor writes
    // nothing.
    Completed = true;
    if (!WriteFlag) return;
    // The table file is kept in File after writing so ReleaseFile can hand it over open.
    File = std::make_unique<XBO_DiskFile>(FileName, true, false);
    File->xbReWrite();
    WriteDBF();
    // WriteDBT is virtual, so a call from here reaches the family's own memo layout. The memo file
    // is written only when InsertField saw a B, G or M field.
    if (HasMemoField) WriteDBT();
}

std::unique_ptr<XBO_DiskFile> XBO_DBFBuild::ReleaseFile() {
    // Moves the file out, so a second call returns null.
    return std::move(File);
}

std::unique_ptr<XBO_DiskFile> xbCreateDBFEx(const std::string& fileName, char tableType,
                                            const xbFieldCallback& callback,
                                            std::uint8_t languageDriver) {
    // With no name or no callback, nothing is built, and no file is created.
    if (fileName.empty() || !callback) return nullptr;
    std::unique_ptr<XBO_DBFBuild> builder;
    // The kind letter is case-insensitive: "c" and "f" work like "C" and "F".
    switch (std::toupper(static_cast<unsigned char>(tableType))) {
        case '3':
        case 'C':
            builder = std::make_unique<XBO_DBFBuild>(fileName);
            break;
        case '4':
        case '5':
            builder = std::make_unique<XBO_DB4Build>(fileName);
            break;
        case 'F':
            builder = std::make_unique<XBO_DBFoxBuild>(fileName);
            break;
        default:
            return nullptr;
    }
    builder->LanguageDriver = languageDriver;
    bool goOn = true;
    // The loop ends only on the callback's answer. Each call starts from a fresh empty name, type
    // C, length 0 and decimals 0, so values cannot carry over from the previous field.
    for (int index = 1;; ++index) {
        std::string name;
        char type = 'C';
        int length = 0, decimals = 0;
        goOn = callback(index, name, type, length, decimals);
        // A false return stops at once, and the name given with it is not added either.
        if (!goOn || name.empty()) break;
        builder->InsertField(name, type, length, decimals);
    }
    // A cancelled list leaves WriteFlag false, so Complete writes nothing and ReleaseFile returns
    // null. The builder is then destroyed already completed.
    builder->WriteFlag = goOn;
    builder->Complete();
    return builder->ReleaseFile();
}

bool xbCreateDBF(const std::string& fileName, char tableType, const xbFieldCallback& callback,
                 std::uint8_t languageDriver) {
    // The returned file is dropped straight away; only whether one was written is passed on.
    return xbCreateDBFEx(fileName, tableType, callback, languageDriver) != nullptr;
}

}  // namespace voltari
