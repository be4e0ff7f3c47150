// What pack and password change rebuild, read back from the files: a foreign FoxPro header
// under a new password (python3-dbf as the other reader), index files in another folder, CDX
// collations and an MDX header kept, CDX files of protected tables; and scratch files after an
// interrupt or a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "index/cdx.h"
#include "storage/globals.h"
#include "table/handler.h"
#include "table/swap_intent.h"
#include "test_support.h"

namespace fs = std::filesystem;
using voltari::test::DbfBuilder;
using voltari::test::readFile;
using voltari::test::runCli;
using voltari::test::runCommand;
using voltari::test::TempDir;
using voltari::test::writeText;

namespace voltari {
namespace {

// Checks, from the bytes on disk and through a second reader, what pack and password change leave
// behind. Each test builds a table through the command line or the handler, runs the whole-table
// operation, then reads header bytes, searches the raw files for plain text with occurrences, and
// reruns check, seek or dump to confirm that the indexes still agree with the table. scratchIn and
// namesIn list a folder so that a test can require that no scratch or .swap file survives. The
// interrupt tests need a fixed order: makeBigTable leaves exactly the table and its index, then
// packInterrupted starts a pack and sends the signal once a third directory entry appears.
// scratchIn keeps a name when isScratchNameOf matches it for this table, or when it ends in .swap,
// so a .swap file in the folder counts whichever table it belongs to.
std::vector<std::string> scratchIn(const std::string& table, const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (isScratchNameOf(table, name) || name.ends_with(".swap")) found.push_back(name);
    }
    return found;
}

// Counts the places where text occurs in the raw bytes, overlapping ones included, because the
// search resumes one byte after the start of each match. The tests expect zero to show that plain
// text is gone after enciphering, and one to show that a collation name is stored exactly once.
std::size_t occurrences(const std::vector<std::uint8_t>& bytes, const std::string& text) {
    std::size_t n = 0;
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), text.begin(), text.end())) != bytes.end(); ++it)
        ++n;
    return n;
}

TEST(PasswordChange, ForeignFoxProHeaderStaysPlainAndTheTableOpens) {
    // Skipped rather than failed when python3-dbf is absent, so the rest of the suite runs without
    // it.
    if (!voltari::test::pythonHasModule("dbf")) GTEST_SKIP() << "python3-dbf missing";
    TempDir dir;
    const std::string t = dir.file("p.dbf");
    // python3-dbf writes FoxPro tables with the 263-byte backlink area after the descriptors.
    const std::string make =
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1], 'name C(10); notes M', dbf_type='fp')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('alice', 'first memo ' * 30))\n"
        "t.append(('bob', 'second memo'))\n"
        "t.close()\n";
    std::string out, err;
    ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", make, t}, &out, &err), 0) << err;
    const auto before = readFile(t);
    // The header length is the little-endian 16-bit value at bytes 8 and 9; for example, bytes
    // 0x28 and 0x01 give 40 + 1 * 256 = 296.
    const std::size_t headerLength = before[8] + before[9] * 256u;
    // The 32-byte file header, two 32-byte field descriptors and the 1-byte terminator take 97
    // bytes. Requiring more than 200 bytes beyond that shows the backlink area is there, so the
    // comparison below covers it.
    ASSERT_GT(headerLength, 32u + 2 * 32 + 1 + 200) << "a header with the backlink area";
    writeText(dir.file("pw"), "secret\n");
    writeText(dir.file("none"), "\n");

    ASSERT_EQ(runCli({"password", t, "--new-password-file", dir.file("pw")}, &out, &err), 0) << err;
    const auto after = readFile(t);
    // Byte 15 of a dBase header is the encryption flag, and 1 means the table is now under a
    // password.
    EXPECT_EQ(after[15], 1);
    // Enciphering covers records and memos only: the descriptor area is as it was.
    EXPECT_TRUE(std::equal(before.begin() + 32, before.begin() + headerLength, after.begin() + 32));
    // Neither a record's text in the table nor a memo's text in the .fpt file may appear in the
    // clear.
    EXPECT_EQ(occurrences(after, "alice"), 0u);
    EXPECT_EQ(occurrences(readFile(dir.file("p.fpt")), "second memo"), 0u);
    // A dump with the new password shows that records and memos still decode to their original
    // text.
    ASSERT_EQ(runCli({"dump", t, "--password-file", dir.file("pw")}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"NAME\": \"alice\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"NOTES\": \"second memo\""), std::string::npos) << out;

    // Back to plain, and the other program reads every record and memo.
    ASSERT_EQ(runCli({"password", t, "--password-file", dir.file("pw"), "--new-password-file",
                      dir.file("none")},
                     &out, &err),
              0)
        << err;
    const std::string read =
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1]); t.open()\n"
        "for r in t: print('%s|%d' % (r.name.strip(), len(r.notes)))\n";
    ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", read, t}, &out, &err), 0) << err;
    // 330 is the 11-character "first memo " repeated 30 times, and 11 is the length of "second
    // memo", so the other reader gets every memo back at full length.
    EXPECT_EQ(out, "alice|330\nbob|11\n");
}

TEST(Rebuild, IndexInAnotherFolderIsRebuiltWhereItLies) {
    TempDir dir;
    fs::create_directory(dir.file("data"));
    fs::create_directory(dir.file("idx"));
    const std::string t = dir.file("data/cust.dbf"), ntx = dir.file("idx/name.ntx");
    ASSERT_EQ(runCli({"create", t, "--kind", "dbase3", "--field", "NAME:C:10"}, nullptr), 0);
    for (const char* name : {"dora", "carl", "bert", "anna"})
        ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name}, nullptr), 0);
    std::string out, err;
    ASSERT_EQ(runCli({"index", t, ntx, "--key", "NAME"}, &out, &err), 0) << err;
    // Deleting record 1 (dora) through the index gives the pack a record to drop, so the index has
    // to be rebuilt with fewer keys.
    ASSERT_EQ(runCli({"delete", t, "1", "--index", ntx}, nullptr), 0);
    // A file of the index's name beside the table is the user's, not the index's.
    writeText(dir.file("data/name.ntx"), "the user's file");

    ASSERT_EQ(runCli({"pack", t, "--index", ntx}, &out, &err), 0) << err;
    // 15 is the length of "the user's file", so the file of the same name beside the table is left
    // untouched by the rebuild.
    EXPECT_EQ(readFile(dir.file("data/name.ntx")).size(), 15u);
    // Neither the table's folder nor the index's folder may keep a scratch file.
    EXPECT_TRUE(scratchIn(t, dir.file("data")).empty());
    EXPECT_TRUE(scratchIn(t, dir.file("idx")).empty());
    ASSERT_EQ(runCli({"check", t, "--index", ntx}, &out, &err), 0) << out << err;
    // "bert" was record 3 and is record 2 after the pack.
    ASSERT_EQ(runCli({"seek", t, "--index", ntx, "bert"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"_recno\": 2"), std::string::npos) << out;
}

TEST(Rebuild, CdxTagsKeepTheirCollationThroughPackAndPasswordChange) {
    TempDir dir;
    const std::string t = dir.file("t.dbf"), cdx = dir.file("g.cdx");
    ASSERT_EQ(runCli({"create", t, "--kind", "foxpro", "--field", "NAME:C:10"}, nullptr), 0);
    for (const char* name : {"b", "A", "a", "B", "c"})
        ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name}, nullptr), 0);
    // Record 5 ("c") is deleted, so the pack rebuilds both tags from the four remaining records.
    ASSERT_EQ(runCli({"delete", t, "5"}, nullptr), 0);
    {
        // The handler lives only inside this block, so it is gone before the command line works on
        // the same files.
        XBO_dBHandler h(t, "", true, false);
        // Two tags on the same key in one CDX: GEN uses the general collation and MAC uses plain
        // ascending, so the file has to hold a collation for each tag.
        h.xbIndexTo(cdx, "GEN", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::AscendingGeneral);
        h.xbIndexTo(cdx, "MAC", "NAME", "", XBsetIndexUnique::Duplicates,
                    XBsetSortStatus::Ascending);
    }
    // The collation name appears once in the file, and the same count after the pack shows that
    // the rebuild kept it.
    ASSERT_EQ(occurrences(readFile(cdx), "GENERAL"), 1u);
    std::string out, err;
    ASSERT_EQ(runCli({"pack", t, "--index", cdx}, &out, &err), 0) << err;
    EXPECT_EQ(occurrences(readFile(cdx), "GENERAL"), 1u);
    writeText(dir.file("pw"), "secret\n");
    ASSERT_EQ(
        runCli({"password", t, "--index", cdx, "--new-password-file", dir.file("pw")}, &out, &err),
        0)
        << err;
    ASSERT_EQ(runCli({"check", t, "--index", cdx, "--password-file", dir.file("pw")}, &out, &err),
              0)
        << out << err;

    XBO_dBHandler h(t, "secret", false, true);
    h.xbIndexRoute(cdx);
    // Walks the chosen tag from the top to the end and collects the first character of each NAME,
    // so the string shows the tag's order.
    auto order = [&](const std::string& tag) {
        h.xbSetTagTo(tag);
        std::string names;
        for (h.xbGetRec(ReadTop); !h.atEOF(); h.xbSkip(1)) names += h.xbStringGet("NAME")[0];
        return names;
    };
    EXPECT_EQ(static_cast<XBobjCDXTag*>(h.indexFile(1)->TagByName("GEN"))->Collation,
              XBsetCDXCollateType::General);
    // Plain ascending sorts by byte value, upper case before lower, so the order is A B a b; c was
    // removed by the pack.
    EXPECT_EQ(order("MAC"), "ABab");
    // Only a difference from the byte order is asserted for the general collation, not any exact
    // sequence.
    EXPECT_NE(order("GEN"), "ABab");
    // A tag of the protected table's CDX keeps working for seeks.
    h.xbSetTagTo("MAC");
    EXPECT_TRUE(h.xbFind(std::string("a")));
}

TEST(Rebuild, PackKeepsTheMdxHeadersOwnFields) {
    TempDir dir;
    const std::string t = dir.file("t.dbf"), mdx = dir.file("t.mdx");
    ASSERT_EQ(runCli({"create", t, "--kind", "dbase4", "--field", "NAME:C:10"}, nullptr), 0);
    for (const char* name : {"b", "a", "c"})
        ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name}, nullptr), 0);
    std::string out, err;
    ASSERT_EQ(runCli({"index", t, mdx, "--key", "NAME", "--tag", "NAME"}, &out, &err), 0) << err;
    // Deleting record 2 ("a") leaves two records, and the check afterwards must find the MDX
    // consistent with them even though the pack was given no --index option.
    ASSERT_EQ(runCli({"delete", t, "2"}, nullptr), 0);
    const auto before = readFile(mdx);
    ASSERT_EQ(runCli({"pack", t}, &out, &err), 0) << err;
    const auto after = readFile(mdx);
    // Bytes 4-19 name the table; 20-31 hold the file's own settings.
    EXPECT_EQ(std::string(after.begin() + 4, after.begin() + 32),
              std::string(before.begin() + 4, before.begin() + 32));
    ASSERT_EQ(runCli({"check", t, "--index", mdx}, &out, &err), 0) << out << err;
}

TEST(Rebuild, PasswordChangeOfATableWithACdxKeepsItWorking) {
    TempDir dir;
    const std::string t = dir.file("t.dbf"), cdx = dir.file("t.cdx");
    ASSERT_EQ(runCli({"create", t, "--kind", "foxpro", "--field", "NAME:C:10"}, nullptr), 0);
    for (const char* name : {"b", "a", "c"})
        ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name}, nullptr), 0);
    std::string out, err;
    ASSERT_EQ(runCli({"index", t, cdx, "--key", "NAME", "--tag", "NAME"}, &out, &err), 0) << err;
    writeText(dir.file("pw"), "secret\n");
    writeText(dir.file("pw2"), "other\n");
    ASSERT_EQ(runCli({"password", t, "--new-password-file", dir.file("pw")}, &out, &err), 0) << err;
    ASSERT_EQ(
        runCli({"seek", t, "--index", cdx, "--password-file", dir.file("pw"), "c"}, &out, &err), 0)
        << err;
    // "c" was appended third and no pack has run, so its record number is still 3 after the
    // password change.
    EXPECT_NE(out.find("\"_recno\": 3"), std::string::npos) << out;
    // A new CDX on the protected table, and a second change of password.
    ASSERT_EQ(runCli({"index", t, dir.file("x.cdx"), "--key", "NAME", "--tag", "NAME",
                      "--password-file", dir.file("pw")},
                     &out, &err),
              0)
        << err;
    // Only x.cdx is named in the second change, yet the loop below requires both CDX files to pass
    // the check under the new password.
    ASSERT_EQ(runCli({"password", t, "--index", dir.file("x.cdx"), "--password-file",
                      dir.file("pw"), "--new-password-file", dir.file("pw2")},
                     &out, &err),
              0)
        << err;
    for (const char* index : {"t.cdx", "x.cdx"}) {
        ASSERT_EQ(
            runCli({"check", t, "--index", dir.file(index), "--password-file", dir.file("pw2")},
                   &out, &err),
            0)
            << index << out << err;
    }
}

// ---- interrupts ----

// A table big enough that a pack is still writing when the signal comes.
void makeBigTable(const TempDir& dir) {
    // 300,000 records with a 60-character NAME. i * 7919 is taken modulo 300000 so the names are
    // not in record order, and it is computed in long long because 299999 * 7919 is about 2.37e9,
    // which is beyond a 32-bit int. Every third record is marked deleted, so the pack has records
    // to drop.
    DbfBuilder b;
    b.field("NAME", 'C', 60);
    for (int i = 0; i < 300000; ++i)
        b.record("name " + std::to_string(i * 7919LL % 300000), i % 3 == 0);
    b.write(dir.file("big.dbf"));
    std::string err;
    ASSERT_EQ(
        runCli({"index", dir.file("big.dbf"), dir.file("big.ntx"), "--key", "NAME"}, nullptr, &err),
        0)
        << err;
}

// The names are sorted so that comparing them with an expected list does not depend on the order
// the directory returns them in.
std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts a pack and sends `signal` once its first scratch file is there; the pack's status.
int packInterrupted(const TempDir& dir, int signal) {
    const std::string t = dir.file("big.dbf");
    voltari::test::ChildProcess pack({VOLTARI_CLI, "pack", t, "--index", dir.file("big.ntx")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Before the pack the folder holds exactly big.dbf and big.ntx, so a third entry marks the
    // first scratch file. The loop polls every 200 microseconds and sends the signal anyway after
    // 60 seconds.
    while (namesIn(dir).size() == 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pack.pid(), signal);
    return pack.finish();
}

TEST(Interrupt, SigintDuringPackRemovesTheScratchFiles) {
    TempDir dir;
    makeBigTable(dir);
    const auto before = readFile(dir.file("big.dbf"));
    // A SIGINT may arrive after the pack has finished, so a zero status with the new content is
    // also accepted.
    const int status = packInterrupted(dir, SIGINT);
    // Whatever the outcome, only the two original files may remain.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"big.dbf", "big.ntx"}));
    // When the pack reports failure, the table must be byte-for-byte as it was before.
    if (status != 0) {
        EXPECT_EQ(readFile(dir.file("big.dbf")), before);
    }
    std::string out, err;
    EXPECT_EQ(runCli({"check", dir.file("big.dbf")}, &out, &err), 0) << out << err;
}

TEST(Interrupt, ScratchFilesOfAKillAreReportedAndGoWithTheNextPack) {
    TempDir dir;
    makeBigTable(dir);
    const std::string t = dir.file("big.dbf");
    // A kill that arrives after the pack has ended leaves nothing to recover, so the test is
    // skipped.
    if (packInterrupted(dir, SIGKILL) == 0) GTEST_SKIP() << "the pack ended before the kill";
    std::string out, err;
    if (fs::exists(t + ".swap")) {
        // Killed within the swap: the next open for writing finishes it.
        ASSERT_EQ(runCli({"pack", t, "--index", dir.file("big.ntx")}, &out, &err), 0) << err;
    } else {
        // Without a .swap file, the scratch files of the killed pack are still present, and check
        // reports them with status 4 and a scratch-file problem instead of removing them.
        ASSERT_FALSE(scratchIn(t, dir.path().string()).empty());
        EXPECT_EQ(runCli({"check", t}, &out, &err), 4);
        EXPECT_NE(out.find("\"kind\": \"scratch-file\""), std::string::npos) << out;
        // The next pack clears the leftovers and runs to the end.
        ASSERT_EQ(runCli({"pack", t, "--index", dir.file("big.ntx")}, &out, &err), 0) << err;
    }
    // Afterwards only the table and its index remain, and both the table on its own and the table
    // with its index pass the check.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"big.dbf", "big.ntx"}));
    EXPECT_EQ(runCli({"check", t}, &out, &err), 0) << out << err;
    EXPECT_EQ(runCli({"check", t, "--index", dir.file("big.ntx")}, &out, &err), 0) << out << err;
}

}  // namespace
}  // namespace voltari
