// What the command line must not do quietly: build an index with an option or a key its format
// cannot store, print part of an order from a damaged index as if it were all of it, find
// only when the fields come in one order, or write a memo while it only searches.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace voltari {
namespace {

using test::recnos;
using test::runCli;

// Three rows of 264 bytes each. A is 200 copies of 'b', 'c' or 'd', B is 60 'x', and QTY is the
// row number right-aligned in 4. Key widths follow from this: A+B is 260 bytes and A+LEFT(B,50) is
// 250.
std::string wideTable(const test::TempDir& dir) {
    test::DbfBuilder b;
    b.field("A", 'C', 200).field("B", 'C', 60).field("QTY", 'N', 4);
    for (int i = 1; i <= 3; ++i) {
        std::string row(200, static_cast<char>('a' + i));
        row += std::string(60, 'x');
        row += "   " + std::to_string(i);
        b.record(row);
    }
    const std::string path = dir.file("wide.dbf");
    b.write(path);
    return path;
}

TEST(CliIndexGuard, OptionsAFormatCannotStoreAreRefusedBeforeAnyWrite) {
    test::TempDir dir;
    const std::string table = wideTable(dir);
    // The table's bytes are taken first so that the final check can show that no case touched the
    // table.
    const std::vector<std::uint8_t> tableBefore = test::readFile(table);
    // Each limit is probed on both sides: one byte over must be refused with the length in the
    // message, and exactly at the limit must build. name.cdx appears three times. The first
    // refusal creates nothing, TENCHARSOK then builds it, and the 260-byte key is refused against
    // that existing file, which exercises the unchanged-bytes branch. dd.ntx shows that NTX takes
    // descending and FOR together.
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string message;  // empty: the index is built
    } cases[] = {
        {"d.ndx",
         {"--key", "QTY", "--descending"},
         "NDX index files cannot store a descending order"},
        {"f.ndx",
         {"--key", "QTY", "--for", "QTY > 1"},
         "NDX index files cannot store a FOR condition"},
        {"long.ntx", {"--key", "A+B"}, "is 260 bytes; NTX keys hold at most 250"},
        {"edge.ntx", {"--key", "A+LEFT(B,50)"}, ""},
        {"long.ndx", {"--key", "LEFT(A,101)"}, "is 101 bytes; NDX keys hold at most 100"},
        {"edge.ndx", {"--key", "LEFT(A,100)"}, ""},
        {"long.mdx",
         {"--key", "A+LEFT(B,51)", "--tag", "LONG"},
         "is 251 bytes; MDX keys hold at most 250"},
        {"edge.mdx", {"--key", "A+LEFT(B,50)", "--tag", "EDGE"}, ""},
        {"long.cdx",
         {"--key", "A+LEFT(B,41)", "--tag", "LONG"},
         "is 241 bytes; CDX keys hold at most 240"},
        {"name.cdx",
         {"--key", "QTY", "--tag", "ELEVENCHARS"},
         "Tag name ELEVENCHARS is longer than 10 characters"},
        {"name.mdx",
         {"--key", "QTY", "--tag", "ELEVENCHARS"},
         "Tag name ELEVENCHARS is longer than 10 characters"},
        {"name.cdx", {"--key", "QTY", "--tag", "TENCHARSOK"}, ""},
        {"name.cdx", {"--key", "A+B", "--tag", "LONG"}, "is 260 bytes; CDX keys hold at most 240"},
        {"dd.ntx", {"--key", "QTY", "--descending", "--for", "QTY > 1"}, ""},
    };
    for (const Case& c : cases) {
        // options[1] is the key expression, since every options list begins with --key.
        SCOPED_TRACE(c.file + " " + c.options[1]);
        const std::string file = dir.file(c.file);
        // Existence and contents are recorded before the run so that a refusal can be compared
        // with them.
        const bool existed = std::filesystem::exists(file);
        const std::vector<std::uint8_t> before =
            existed ? test::readFile(file) : std::vector<std::uint8_t>{};
        std::vector<std::string> args{"index", table, file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        const int status = runCli(args, &out, &err);
        if (c.message.empty()) {
            EXPECT_EQ(status, 0) << err;
            // An accepted index must also pass check against the table, not just build with status
            // 0.
            std::vector<std::string> check{"check", table, "--index", file};
            EXPECT_EQ(runCli(check, &out, &err), 0) << out << err;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Nothing written: no new file, an existing one as it was.
        EXPECT_EQ(std::filesystem::exists(file), existed);
        if (existed) {
            EXPECT_EQ(test::readFile(file), before);
        }
    }
    EXPECT_EQ(test::readFile(table), tableBefore);
}

// Each row is 'A' plus seven digits for ACCT, then the row number in six digits for QTY: 14
// characters, well within the 32-byte buffer. Since 7919 shares no factor with 100000, the 600
// accounts are distinct and out of record order. For example, row 12 gives 95028 and row 13 wraps
// to 2947.
std::string ledger(const test::TempDir& dir, int records) {
    test::DbfBuilder b;
    b.field("ACCT", 'C', 8).field("QTY", 'N', 6);
    for (int i = 1; i <= records; ++i) {
        char row[32];
        std::snprintf(row, sizeof row, "A%07d%6d", (i * 7919) % 100000, i);
        b.record(row);
    }
    const std::string path = dir.file("ledger.dbf");
    b.write(path);
    return path;
}

// Little-endian reads from the raw index bytes.
int leu16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
std::uint32_t leu32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more cannot
    // push into int's sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(CliIndexGuard, ADamagedIndexEndsTheWalkWithTheCorruptionMessage) {
    test::TempDir dir;
    const int records = 600;
    const std::string table = ledger(dir, records);
    const std::string ntx = dir.file("acct.ntx");
    std::string out, err;
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "ACCT"}, &out, &err), 0) << err;
    const std::vector<std::uint8_t> good = test::readFile(ntx);
    // A full dump of all 600 rows proves the undamaged index before any byte is changed.
    ASSERT_EQ(runCli({"dump", table, "--index", ntx}, &out, &err), 0) << err;
    ASSERT_EQ(recnos(out).size(), static_cast<std::size_t>(records));

    // A leaf entry in the middle of the file whose record number lies far outside the table.
    std::vector<std::uint8_t> bad = good;
    // The scan starts at the 1024-byte page at or below the middle of the file and skips page 0.
    // In each page the first two bytes are read as an entry count and the next two as the first
    // entry's offset. A page qualifies when that entry's leading four bytes are zero and the count
    // exceeds 2, so a second entry surely exists.
    std::size_t leaf = 0;
    for (std::size_t page = good.size() / 2 / 1024 * 1024; page + 1024 <= good.size();
         page += 1024) {
        if (page == 0) continue;
        const int first = leu16(good, page + 2);
        if (leu32(good, page + first) == 0 && leu16(good, page) > 2) {
            leaf = page;
            break;
        }
    }
    ASSERT_NE(leaf, 0u);
    // Slot 1 of the offset table, at leaf+4, locates the second entry. Its byte 7 is the high byte
    // of the four bytes at entry+4, so flipping bit 3 there adds 0x08 << 24.
    const std::size_t entry = leaf + leu16(good, leaf + 2 + 2 * 1);
    bad[entry + 7] ^= 0x08;  // record number + 134,217,728
    test::writeFile(ntx, bad);
    out.clear();
    // Dump must fail with status 1 and the corruption message. It must also print fewer than 600
    // rows rather than pass off a short list as the whole order.
    EXPECT_EQ(runCli({"dump", table, "--index", ntx}, &out, &err), 1);
    EXPECT_NE(err.find("is corrupted"), std::string::npos) << err;
    EXPECT_LT(recnos(out).size(), static_cast<std::size_t>(records));

    // Sixteen flipped bytes anywhere past the header: either every row in some order, or the
    // corruption message and a failing status; never part of the rows with success.
    for (std::size_t at = 1024; at + 16 <= good.size(); at += 1024 + 333) {
        // Offsets start at 1024, past the header page, and step by 1357. Each damaged spot
        // therefore lands 333 bytes further into its page than the last: 1024, 2381, 3738 and so
        // on.
        SCOPED_TRACE(at);
        bad = good;
        // XOR with 0xFF inverts every bit of 16 consecutive bytes.
        for (std::size_t i = 0; i < 16; ++i) bad[at + i] ^= 0xFF;
        test::writeFile(ntx, bad);
        out.clear();
        // err is cleared too, so the message check can only pass on this run's own error.
        err.clear();
        const int status = runCli({"dump", table, "--index", ntx}, &out, &err);
        // Success counts only with all 600 rows. Any other status must be 1 and carry the message.
        if (status == 0) {
            EXPECT_EQ(recnos(out).size(), static_cast<std::size_t>(records));
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_NE(err.find("is corrupted"), std::string::npos) << err;
        }
    }
}

TEST(CliFindFaults, PartialAppliesToEveryTextFieldWhateverTheOrder) {
    test::TempDir dir;
    test::DbfBuilder b;
    // Record 1 is C abcdef, D xyzzzz, L T, N 12. Record 2 is abxxxx, xyyyyy, F, 123. Record 3 is
    // zzzzzz, xyzzzz, T, 1.
    b.field("C", 'C', 6).field("D", 'C', 6).field("L", 'L', 1).field("N", 'N', 3);
    b.record("abcdefxyzzzzT 12");
    b.record("abxxxxxyyyyyF123");
    b.record("zzzzzzxyzzzzT  1");
    const std::string table = dir.file("t.dbf");
    b.write(table);
    const std::string ntx = dir.file("c.ntx");
    std::string out, err;
    // The index on C orders abcdef before abxxxx, so the indexed case returns 1 and then 2.
    ASSERT_EQ(runCli({"index", table, ntx, "--key", "C"}, &out, &err), 0) << err;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> records;
    } cases[] = {
        {{"C=ab", "L=T", "--partial"}, 0, {"1"}},
        {{"L=T", "C=ab", "--partial"}, 0, {"1"}},
        {{"C=ab", "D=xy", "--partial"}, 0, {"1", "2"}},
        {{"D=xy", "C=ab", "--partial"}, 0, {"1", "2"}},
        {{"C=ab", "D=xyz", "L=T", "--partial"}, 0, {"1"}},
        {{"C=ab", "--partial", "--index", ntx}, 0, {"1", "2"}},
        {{"C=ab", "N=1", "--partial"}, 3, {}},  // numbers match whole
        {{"N=12", "C=ab", "--partial"}, 0, {"1"}},
        {{"C=ab", "L=T"}, 3, {}},  // without --partial, whole values
    };
    // --partial follows all terms, and the field pairs appear in both orders, so a result tied to
    // position would show. C=ab with L=T keeps only record 1, since record 2's L is F. N=1 matches
    // nothing: record 3, whose N is 1, fails C=ab, and record 1's 12 is not 1.
    for (const Case& c : cases) {
        std::vector<std::string> args{"find", table};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        out.clear();
        EXPECT_EQ(runCli(args, &out, &err), c.status) << err;
        EXPECT_EQ(recnos(out), c.records);
    }
}

TEST(CliFindFaults, FindOnAMemoFieldReadsAndNeverWrites) {
    test::TempDir dir;
    const std::string table = dir.file("m.dbf");
    std::string out, err;
    // A dBase III table with a memo field NOTE. The appends below store the notes in m.dbt beside
    // it.
    ASSERT_EQ(
        runCli({"create", table, "--kind", "dbase3", "--field", "NAME:C:8", "--field", "NOTE:M:10"},
               &out, &err),
        0)
        << err;
    ASSERT_EQ(runCli({"append", table, "NAME=one", "NOTE=first note"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"append", table, "NAME=two", "NOTE=Second note"}, &out, &err), 0) << err;
    const std::string memo = dir.file("m.dbt");
    // Both files' bytes are recorded so that the searches can be shown to leave them untouched.
    const auto memoBefore = test::readFile(memo);
    const auto tableBefore = test::readFile(table);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> records;
    } cases[] = {
        {{"NOTE=first note"}, 0, {"1"}},
        {{"NOTE=second note", "--ignore-case"}, 0, {"2"}},
        {{"NOTE=Sec", "--partial"}, 0, {"2"}},
        {{"NOTE=note", "--partial"}, 3, {}},
        {{"NAME=two", "NOTE=Second note"}, 0, {"2"}},
    };
    // --partial matches from the start of the text. NOTE=Sec finds "Second note", but NOTE=note
    // finds neither record, though both contain it. --ignore-case lets "second note" match record
    // 2.
    for (const Case& c : cases) {
        std::vector<std::string> args{"find", table};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0]);
        out.clear();
        EXPECT_EQ(runCli(args, &out, &err), c.status) << err;
        EXPECT_EQ(recnos(out), c.records);
    }
    // Comparing after every search has run shows that none of them wrote the memo or the table.
    EXPECT_EQ(test::readFile(memo), memoBefore);
    EXPECT_EQ(test::readFile(table), tableBefore);
}

}  // namespace
}  // namespace voltari
