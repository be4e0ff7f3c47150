/*
 * Tests the dBase table class against files made by the test builder or damaged byte by byte. It
 * covers opening and header checks, record navigation with its BOF and EOF rules, puts and appends
 * with the header rewrite that follows them, and change detection between two openers. It also
 * covers header writes held back under the table lock, encryption checks at open and the
 * record-lock offset of each lock protocol. Each test writes its own file in a temporary folder
 * and opens it, often rereading the raw bytes to check header fields at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

using test::messageOf;

// A two-field table, NAME C10 and AGE N3, so each record is 14 bytes (flag plus 10 plus 3) and the
// header 97 bytes (32 fixed, 32 per descriptor, 1 terminator); Bob is stored deleted.
DbfBuilder people() {
    DbfBuilder b;
    b.field("NAME", 'C', 10).field("AGE", 'N', 3);
    b.record("Alice      34").record("Bob        51", true).record("Carol       7");
    return b;
}

// Returns the whole record buffer including the leading deletion flag, which is why the expected
// texts start with a space.
std::string recordText(const XBO_dBaseDBF& t) {
    auto r = t.recordArea();
    return std::string(reinterpret_cast<const char*>(r.data()), t.recordLength());
}

TEST(DbfTable, OpensAndDescribesTheTable) {
    TempDir dir;
    auto b = people();
    b.languageDriver = 0x65;
    b.write(dir.file("people.dbf"));
    // A read-only, shared open; the third and fourth constructor arguments are write access and
    // sharing, as the exclusive test below uses them.
    XBO_dBaseDBF t(dir.file("people.dbf"), "", false, true);
    EXPECT_EQ(t.tableType(), 0x03);
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_EQ(t.headerLength(), 32u + 64 + 1);
    EXPECT_EQ(t.recordLength(), 14u);
    // The alias is the file name without its extension, upper-cased.
    EXPECT_EQ(t.tableAlias(), "PEOPLE");
    ASSERT_EQ(t.fieldCount(), 2u);
    EXPECT_EQ(t.fields()[0].name, "NAME");
    // Offsets count from the record start, where byte 0 is the deletion flag: NAME at 1, AGE at 1
    // + 10 = 11.
    EXPECT_EQ(t.fields()[0].offset, 1u);
    EXPECT_EQ(t.fields()[1].type, 'N');
    EXPECT_EQ(t.fields()[1].offset, 11u);
    // number is the 1-based position of the field in the table.
    EXPECT_EQ(t.fields()[1].number, 2);
    EXPECT_EQ(t.header().languageDriver(), 0x65);
    EXPECT_TRUE(t.atBOF());
    EXPECT_FALSE(t.atEOF());
    EXPECT_EQ(t.fileState(), dbBrowse);
    EXPECT_FALSE(t.hasMemo());
}

TEST(DbfTable, NameWithoutExtensionFindsTheTable) {
    TempDir dir;
    people().write(dir.file("lower.dbf"));
    XBO_dBaseDBF t(dir.file("lower"), "", false, true);
    EXPECT_EQ(t.recordCount(), 3);
    // The message names the path with an upper-case DBF extension appended, since the bare name
    // had none.
    EXPECT_EQ(messageOf([&] { XBO_dBaseDBF(dir.file("nothing"), "", false, true); }),
              "File " + dir.file("nothing.DBF") + " could not be found");
}

TEST(DbfTable, NavigationAtTheEnds) {
    TempDir dir;
    people().write(dir.file("p.dbf"));
    XBO_dBaseDBF t(dir.file("p.dbf"), "", false, true);
    t.xbGetRec(ReadTop);
    EXPECT_EQ(t.currentRecord(), 1);
    EXPECT_EQ(recordText(t), " Alice      34");
    t.xbGetRec(ReadPrevious);
    EXPECT_TRUE(t.atBOF());
    EXPECT_EQ(t.currentRecord(), 1) << "the current record is kept at the beginning";
    t.xbGetRec(ReadNext);
    // ReadNext lands on record 2, Bob, which was stored deleted.
    EXPECT_TRUE(t.xbDelFlag());
    t.xbGetRec(ReadBottom);
    EXPECT_EQ(t.currentRecord(), 3);
    t.xbGetRec(ReadNext);
    EXPECT_TRUE(t.atEOF());
    EXPECT_EQ(t.currentRecord(), 3);
    t.xbGetRec(0);
    EXPECT_TRUE(t.atEOF()) << "0 changes nothing";
    // ReadCurrent rereads the kept record 3 and clears EOF.
    t.xbGetRec(ReadCurrent);
    EXPECT_FALSE(t.atEOF());
    EXPECT_EQ(recordText(t), " Carol       7");
    t.xbGetRec(4);
    EXPECT_TRUE(t.atEOF()) << "count + 1 is the ordinary end";
    // Any number beyond count + 1, and any negative number, is an error naming the record and the
    // table.
    EXPECT_EQ(messageOf([&] { t.xbGetRec(5); }),
              "Record number 5 is not in table " + dir.file("p.dbf"));
    EXPECT_EQ(messageOf([&] { t.xbGetRec(-9); }),
              "Record number -9 is not in table " + dir.file("p.dbf"));
}

TEST(DbfTable, EmptyTableSetsBothEnds) {
    TempDir dir;
    DbfBuilder b;
    b.field("X", 'C', 1);
    b.write(dir.file("e.dbf"));
    XBO_dBaseDBF t(dir.file("e.dbf"), "", false, true);
    // On an empty table record 1 equals count + 1, so even a direct read lands at both ends.
    for (int code : {int{ReadTop}, int{ReadBottom}, int{ReadNext}, int{ReadPrevious}, 1}) {
        t.xbGetRec(code);
        EXPECT_TRUE(t.atEOF() && t.atBOF()) << code;
    }
}

TEST(DbfTable, RecordCountComesFromTheFileSize) {
    TempDir dir;
    auto b = people();
    b.headerRecordCount = 99;
    auto bytes = b.bytes();
    bytes.push_back('x');  // part of a record after the end-of-file mark
    bytes.push_back('y');
    test::writeFile(dir.file("c.dbf"), bytes);
    {
        XBO_dBaseDBF t(dir.file("c.dbf"), "", true, true);
        // With the 97-byte header, three 14-byte records end at byte 139; the end mark and the two
        // stray bytes add only 3 more, less than a record, so the count is 3 despite the header's
        // 99.
        EXPECT_EQ(t.recordCount(), 3);
        t.xbGetRec(2);
        t.xbPutRec(2);  // the next header write puts the true count
    }
    auto after = test::readFile(dir.file("c.dbf"));
    // Bytes 4 to 7 of the header hold the little-endian record count.
    EXPECT_EQ(getLE32(&after[4]), 3u);
}

// One way to damage a valid people() file, with the name used as the test-name suffix and the
// message the open must raise.
struct BadHeader {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;  // with %s for the file name
};

class DbfTableBadInput : public ::testing::TestWithParam<BadHeader> {};

TEST_P(DbfTableBadInput, EndsInTheMessage) {
    TempDir dir;
    auto bytes = people().bytes();
    GetParam().damage(bytes);
    const std::string path = dir.file("bad.dbf");
    test::writeFile(path, bytes);
    std::string expected = GetParam().message;
    // Puts the actual path in place of the %s placeholder.
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(messageOf([&] { XBO_dBaseDBF(path, "", false, true); }), expected);
}

// Header contents that fail a check give the invalid message; files too short for the 32-byte
// fixed header give the read error.
const char* kInvalid = "Table Header for %s is invalid";
const char* kRead = "Error on Read of file %s";

// The damages follow the layout of people(): bytes 8 and 10 are the little-endian header and
// record lengths, descriptors start at 32 and are 32 bytes long with the field length at byte 16
// of each, and 80 bytes ends inside the second descriptor (64 to 95).
INSTANTIATE_TEST_SUITE_P(
    Cases, DbfTableBadInput,
    ::testing::Values(
        BadHeader{"ZeroLength", [](auto& b) { b.clear(); }, kRead},
        BadHeader{"TruncatedHeader", [](auto& b) { b.resize(20); }, kRead},
        BadHeader{"VersionOutside", [](auto& b) { b[0] = 0x31; }, kInvalid},
        BadHeader{"VersionZero", [](auto& b) { b[0] = 0x00; }, kInvalid},
        BadHeader{"HeaderLengthBelow33", [](auto& b) { putLE16(&b[8], 32); }, kInvalid},
        BadHeader{"HeaderLengthBeyondFile", [](auto& b) { putLE16(&b[8], 60000); }, kInvalid},
        BadHeader{"RecordLengthZero", [](auto& b) { putLE16(&b[10], 0); }, kInvalid},
        BadHeader{"FieldLongerThanRecord", [](auto& b) { b[32 + 16] = 200; }, kInvalid},
        BadHeader{"FieldLengthZero", [](auto& b) { b[32 + 32 + 16] = 0; }, kInvalid},
        BadHeader{"CharFieldHighByte", [](auto& b) { b[32 + 17] = 0xFF; }, kInvalid},
        BadHeader{"DescriptorsOverrunTheFile", [](auto& b) { b.resize(80); }, kInvalid},
        BadHeader{"VisualFoxProWithoutExtension", [](auto& b) { b[0] = 0x30; }, kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Each accepted version byte opens the same table, and only 0x83, 0x8B and 0xF5 mark it as having
// a memo; 0x30 opens here, where the builder writes the table, but is rejected in
// VisualFoxProWithoutExtension, where only the byte is patched into a 0x03 layout.
TEST(DbfTable, VersionBytesThatOpen) {
    TempDir dir;
    for (std::uint8_t v : {0x03, 0x04, 0x30, 0x83, 0x8B, 0xF5}) {
        auto b = people();
        b.version = v;
        const std::string path = dir.file("v" + std::to_string(v) + ".dbf");
        b.write(path);
        XBO_dBaseDBF t(path, "", false, true);
        EXPECT_EQ(t.recordCount(), 3) << int(v);
        EXPECT_EQ(t.fieldCount(), 2u) << int(v);
        EXPECT_EQ(t.hasMemo(), v == 0x83 || v == 0x8B || v == 0xF5) << int(v);
        t.xbGetRec(3);
        EXPECT_EQ(recordText(t), " Carol       7") << int(v);
    }
}

TEST(DbfTable, PaddedHeaderStopsAtTheTerminator) {
    TempDir dir;
    auto b = people();
    auto bytes = b.bytes();
    // Another writer left 64 zero bytes after the terminator inside the header.
    const std::size_t end = b.headerLength();
    // With end at 97, the header length becomes 161, while field parsing still stops at the
    // terminator at byte 96 and records are read from byte 161.
    bytes.insert(bytes.begin() + static_cast<long>(end), 64, 0);
    putLE16(&bytes[8], static_cast<std::uint16_t>(end + 64));
    test::writeFile(dir.file("pad.dbf"), bytes);
    XBO_dBaseDBF t(dir.file("pad.dbf"), "", false, true);
    EXPECT_EQ(t.fieldCount(), 2u);
    t.xbGetRec(1);
    EXPECT_EQ(recordText(t), " Alice      34");
}

TEST(DbfTable, PutAppendAndHeaderRewrite) {
    TempDir dir;
    auto b = people();
    b.languageDriver = 0xC9;
    b.write(dir.file("w.dbf"));
    auto original = test::readFile(dir.file("w.dbf"));
    {
        XBO_dBaseDBF t(dir.file("w.dbf"), "", true, true);
        // The user ID appears in header bytes 20 to 23 after the next header write.
        t.xbAssignUserID(0x01020304);
        t.xbGetRec(2);
        std::memcpy(t.recordArea().data(), " Robert     52", 14);
        t.xbPutRec(2);
        EXPECT_EQ(t.currentRecord(), 2);
        EXPECT_EQ(t.fileStatus(), NotUpdated) << "the header was rewritten";
        // The '*' flag is dropped on append, as record 4 reads back below with a blank flag.
        std::memcpy(t.recordArea().data(), "*Dave       40", 14);
        t.xbPutRec(0);  // 0 appends
        EXPECT_EQ(t.recordCount(), 4);
        EXPECT_EQ(t.currentRecord(), 4);
        std::memcpy(t.recordArea().data(), " Eve        29", 14);
        // A put at count + 1 appends too, just as a put at 0 does.
        t.xbPutRec(t.recordCount() + 1);
        EXPECT_EQ(t.recordCount(), 5);
    }
    auto after = test::readFile(dir.file("w.dbf"));
    // Two appended 14-byte records, with the end-of-file mark still the last byte.
    ASSERT_EQ(after.size(), original.size() + 2 * 14u);
    EXPECT_EQ(after[after.size() - 1], 0x1A);
    EXPECT_EQ(getLE32(&after[4]), 5u);
    EXPECT_EQ(getLE32(&after[20]), 0x01020304u);
    EXPECT_EQ(after[29], 0xC9) << "language driver kept";
    // Bytes 12 to 14 and 24 to 27 keep their old values through the header rewrite.
    EXPECT_EQ(std::memcmp(&after[12], &original[12], 3), 0);
    EXPECT_EQ(std::memcmp(&after[24], &original[24], 4), 0);
    XBO_dBaseDBF t(dir.file("w.dbf"), "", false, true);
    t.xbGetRec(2);
    EXPECT_EQ(recordText(t), " Robert     52");
    t.xbGetRec(4);
    EXPECT_EQ(recordText(t), " Dave       40") << "an appended record is never deleted";
    t.xbGetRec(5);
    EXPECT_EQ(recordText(t), " Eve        29");
}

TEST(DbfTable, ReservedBytesSurviveManyRewrites) {
    TempDir dir;
    auto bytes = people().bytes();
    // Gives each listed header byte the distinct value 0xA0 + i, so a byte cleared or shifted by
    // any of the 20 header rewrites shows up at its position.
    for (int i : {12, 13, 14, 24, 25, 26, 27, 29, 30, 31})
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    test::writeFile(dir.file("r.dbf"), bytes);
    XBO_dBaseDBF t(dir.file("r.dbf"), "", true, true);
    for (int i = 0; i < 20; ++i) {
        t.xbGetRec(1);
        t.xbPutRec(1);
    }
    auto after = test::readFile(dir.file("r.dbf"));
    for (int i : {12, 13, 14, 24, 25, 26, 27, 29, 30, 31}) EXPECT_EQ(after[i], 0xA0 + i) << i;
}

TEST(DbfTable, ExternalChangesAreNoticed) {
    TempDir dir;
    people().write(dir.file("x.dbf"));
    // Two shared openers of one file stand for two users of the table.
    XBO_dBaseDBF mine(dir.file("x.dbf"), "", true, true);
    XBO_dBaseDBF theirs(dir.file("x.dbf"), "", true, true);
    // xbExternalChange returns 0 for no change, 2 when another opener changed the file and 1 when
    // the only change was this opener's own write; each call resets the result, as the repeated
    // call shows.
    EXPECT_EQ(mine.xbExternalChange(), 0);
    theirs.xbGetRec(1);
    theirs.xbAppend();
    EXPECT_EQ(mine.xbExternalChange(), 2);
    // The check also refreshes mine's record count to 4.
    EXPECT_EQ(mine.recordCount(), 4);
    mine.xbGetRec(1);
    mine.xbPutRec(1);
    EXPECT_EQ(mine.xbExternalChange(), 1) << "own write only";
    EXPECT_EQ(mine.xbExternalChange(), 0);
    // A read past the known end finds records appended by others.
    theirs.xbAppend();
    // Record 5 lies beyond count + 1 for mine's known count of 4, yet it is found rather than
    // raising an error.
    mine.xbGetRec(5);
    EXPECT_FALSE(mine.atEOF());
    EXPECT_EQ(mine.currentRecord(), 5);
}

TEST(DbfTable, ExclusiveTableSeesOnlyItsOwnWrites) {
    TempDir dir;
    people().write(dir.file("ex.dbf"));
    XBO_dBaseDBF t(dir.file("ex.dbf"), "", true, false);
    t.xbGetRec(1);
    t.xbPutRec(1);
    // Even without sharing, the own-write result 1 is reported once.
    EXPECT_EQ(t.xbExternalChange(), 1);
    EXPECT_EQ(t.xbExternalChange(), 0);
}

TEST(DbfTable, HeaderRewriteWaitsForTheTableLock) {
    TempDir dir;
    people().write(dir.file("h.dbf"));
    XBO_dBaseDBF t(dir.file("h.dbf"), "", true, true);
    // xbFLock takes the table lock; while it is held, the header write after an append is
    // deferred.
    ASSERT_TRUE(t.xbFLock());
    EXPECT_TRUE(t.fileLocked());
    t.xbGetRec(1);
    t.xbAppend();  // the append lock only adds a level while the table is locked
    EXPECT_EQ(t.fileStatus(), Updated) << "held back while the table is locked";
    EXPECT_EQ(getLE32(&test::readFile(dir.file("h.dbf"))[4]), 3u);
    t.xbLockOff();
    EXPECT_FALSE(t.fileLocked());
    // Releasing the lock writes the deferred header, now with count 4.
    EXPECT_EQ(t.fileStatus(), NotUpdated);
    EXPECT_EQ(getLE32(&test::readFile(dir.file("h.dbf"))[4]), 4u);
}

TEST(DbfTable, PasswordChecksAtOpen) {
    TempDir dir;
    people().write(dir.file("plain.dbf"));
    EXPECT_EQ(messageOf([&] { XBO_dBaseDBF(dir.file("plain.dbf"), "secret", false, true); }),
              "A Password is included for unencrypted file " + dir.file("plain.dbf"));
    auto bytes = people().bytes();
    // A nonzero byte 15 marks the table as encrypted.
    bytes[15] = 1;
    test::writeFile(dir.file("enc.dbf"), bytes);
    // The exception is checked by its type, EXbaseEncryption, as well as by its message.
    try {
        XBO_dBaseDBF t(dir.file("enc.dbf"), "", false, true);
        FAIL();
    } catch (const EXbaseEncryption& e) {
        EXPECT_EQ(std::string(e.what()), "No Password for encrypted file " + dir.file("enc.dbf"));
    }
}

TEST(DbfTable, RecordLockOffsetsOfEachProtocol) {
    TempDir dir;
    people().write(dir.file("g.dbf"));
    XBO_dBaseDBF t(dir.file("g.dbf"), "", true, true);
    // For record 3 with hl 97 and rl 14, Default and FoxLock lock at 0x40000000 + 97 + 28; DB4Lock
    // locks at 0xEFFFFFFF minus the record number minus 1, which is 0xEFFFFFFB; ClipLock locks at
    // 1000000000 + 3.
    const std::int64_t hl = t.headerLength(), rl = t.recordLength();
    struct Row {
        XBsetLokProtocol protocol;
        std::int64_t expected;
    };
    const Row rows[] = {
        {XBsetLokProtocol::Default, 0x40000000 + hl + 2 * rl},
        {XBsetLokProtocol::FoxLock, 0x40000000 + hl + 2 * rl},
        {XBsetLokProtocol::DB4Lock, 0xEFFFFFFFLL - 3 - 1},
        {XBsetLokProtocol::ClipLock, 1000000000 + 3},
    };
    for (const Row& r : rows) {
        t.xbSetLockProtocol(r.protocol);
        EXPECT_EQ(t.recordLockOffset(3), r.expected);
    }
}

}  // namespace
}  // namespace voltari
