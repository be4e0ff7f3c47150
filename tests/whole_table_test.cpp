// Whole-table operations through the command line: pack, zap, copy, sort and password change
// read back by python3-dbfread; the table check against hand-made damage; and crashes (SIGKILL)
// at many points of a pack, a sorted copy and a password change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/globals.h"
#include "table/handler.h"
#include "test_support.h"

namespace fs = std::filesystem;
using voltari::test::readFile;
using voltari::test::runCli;
using voltari::test::runCommand;
using voltari::test::TempDir;
using voltari::test::writeFile;

namespace {

// Runs whole-table commands as separate processes and reads the results back on their own: dbfread
// parses the tables, the raw files are searched for memo text, and check confirms the index.
// makeTable builds a ten-record fixture whose values come from the record number, so readBack's
// output can be compared with expectedLines, which uses the same formulas. Every case starts from
// a fresh TempDir, so no case sees another's files. In the crash test a full run first reports how
// many crash points there are; then each kill point is replayed on a copy of a pristine fixture,
// any pending swap is finished by finishSwap, and the result is compared with the old or the new
// dump. memoText(i) is "memo text " followed by i and then 37 * i x's, so every record's memo has
// a different length; for example, memoText(3) has 11 + 111 = 122 characters.
std::string memoText(int i) {
    return "memo text " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 37), 'x');
}

// t.dbf with NAME, N, D and a memo; ten records, memos on all, records 2, 5, 9 deleted when
// asked; an NTX on NAME.
void makeTable(const TempDir& dir, bool withDeleted = true) {
    const std::string t = dir.file("t.dbf");
    ASSERT_EQ(runCli({"create", t, "--kind", "dbase3", "--field", "NAME:C:20", "--field", "N:N:5:0",
                      "--field", "D:D:8", "--field", "M:M:10"},
                     nullptr),
              0);
    for (int i = 1; i <= 10; ++i) {
        std::string out, err;
        // Record i gets NAME name(11-i), N = i, D = 202001 followed by 10 + i, and memo
        // memoText(i). Record 1 is name10, 1, 20200111, and record 10 is name1, 10, 20200120.
        ASSERT_EQ(
            runCli({"append", t, "NAME=name" + std::to_string(11 - i), "N=" + std::to_string(i),
                    "D=202001" + std::to_string(10 + i), "M=" + memoText(i)},
                   &out, &err),
            0)
            << err;
    }
    // Deleting records 2, 5 and 9 leaves 1, 3, 4, 6, 7, 8 and 10 live, which is the list most
    // cases expect.
    if (withDeleted) {
        for (const char* n : {"2", "5", "9"}) ASSERT_EQ(runCli({"delete", t, n}, nullptr), 0);
    }
    std::string err;
    // The NTX is built after the deletes and still indexes the deleted records: the password case
    // expects 10 keys from its check.
    ASSERT_EQ(runCli({"index", t, dir.file("t.ntx"), "--key", "NAME"}, nullptr, &err), 0) << err;
}

// dbfread's view of a table: one line per record, "N|NAME|M-length", deleted ones left out.
std::string readBack(const std::string& table) {
    // dbfread leaves deleted records out by default, so the count line gives the live records. The
    // option char_decode_errors='replace' keeps undecodable bytes from stopping the read, and a
    // missing memo counts as length 0.
    const std::string script =
        "import sys, dbfread\n"
        "for r in dbfread.DBF(sys.argv[1], char_decode_errors='replace'):\n"
        "    print('%s|%s|%d' % (r['N'], r['NAME'], len(r['M'] or '')))\n"
        "print('count', len(dbfread.DBF(sys.argv[1])))\n";
    std::string out, err;
    EXPECT_EQ(runCommand({"/usr/bin/python3", "-c", script, table}, &out, &err), 0) << err;
    return out;
}

// Uses the same formulas as makeTable, so N = 3 gives the line "3|name8|122".
std::string expectedLines(const std::vector<int>& ns) {
    std::string out;
    for (int n : ns)
        out += std::to_string(n) + "|name" + std::to_string(11 - n) + "|" +
               std::to_string(memoText(n).size()) + "\n";
    return out + "count " + std::to_string(ns.size()) + "\n";
}

bool fileContains(const std::string& path, const std::string& text) {
    const auto bytes = readFile(path);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The exit status is ignored, because callers search the combined output for the check's keys and
// ok report.
std::string indexCheck(const TempDir& dir, const std::string& passwordFile = {}) {
    std::vector<std::string> args{"check", dir.file("t.dbf"), "--index", dir.file("t.ntx")};
    if (!passwordFile.empty()) args.insert(args.end(), {"--password-file", passwordFile});
    std::string out, err;
    runCli(args, &out, &err);
    return out + err;
}

// A named step run against a fresh fixture; the name becomes the trace message of any failure
// inside it.
struct EdgeCase {
    std::string name;
    std::function<void(const TempDir&)> run;
};

TEST(WholeTableOperations, EdgeCasesReadBackByAnotherProgram) {
    if (!voltari::test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
    const std::vector<EdgeCase> cases = {
        {"pack of 10 with 3 deleted",
         [](const TempDir& dir) {
             std::string err;
             ASSERT_EQ(
                 runCli({"pack", dir.file("t.dbf"), "--index", dir.file("t.ntx")}, nullptr, &err),
                 0)
                 << err;
             EXPECT_EQ(readBack(dir.file("t.dbf")), expectedLines({1, 3, 4, 6, 7, 8, 10}));
             const auto bytes = readFile(dir.file("t.dbf"));
             // Byte 4 is the low byte of the header's 32-bit record count: 10 records minus 3
             // deleted leaves 7.
             EXPECT_EQ(bytes[4], 7);
             // The pack also rewrites the memo file, so the memos of deleted records disappear
             // while a live one (record 10) is still there.
             for (int gone : {2, 5, 9})
                 EXPECT_FALSE(fileContains(dir.file("t.dbt"), memoText(gone))) << gone;
             EXPECT_TRUE(fileContains(dir.file("t.dbt"), memoText(10)));
             // The rebuilt NTX holds only the 7 live keys.
             EXPECT_NE(indexCheck(dir).find("\"keys\": 7, \"ok\": true"), std::string::npos)
                 << indexCheck(dir);
         }},
        {"zap leaves header + 1 bytes and a 512-byte memo file",
         [](const TempDir& dir) {
             ASSERT_EQ(runCli({"zap", dir.file("t.dbf"), "--index", dir.file("t.ntx")}, nullptr),
                       0);
             const auto bytes = readFile(dir.file("t.dbf"));
             const std::size_t headerLength = bytes[8] + bytes[9] * 256u;
             // After a zap the table is only its header and the 0x1A end-of-file mark, so its size
             // is the header length plus one.
             EXPECT_EQ(bytes.size(), headerLength + 1);
             EXPECT_EQ(bytes.back(), 0x1A);
             EXPECT_EQ(fs::file_size(dir.file("t.dbt")), 512u);
             EXPECT_EQ(readBack(dir.file("t.dbf")), "count 0\n");
             EXPECT_NE(indexCheck(dir).find("\"keys\": 0, \"ok\": true"), std::string::npos);
         }},
        {"sort key of 241 characters",
         [](const TempDir& dir) {
             std::string err;
             // The expression text is 4 + 1 + 1 + 234 + 1 = 241 characters (NAME, plus, two
             // quotes, 234 a's), one more than the 240 allowed.
             EXPECT_EQ(runCli({"sort", dir.file("t.dbf"), dir.file("s.dbf"), "--key",
                               "NAME+\"" + std::string(234, 'a') + "\""},
                              nullptr, &err),
                       1);
             EXPECT_EQ(err, "Sort key length must be 1-240 bytes, is 241\n");
             // A rejected key creates no output table.
             EXPECT_FALSE(fs::exists(dir.file("s.dbf")));
         }},
        {"sort on a character key, descending",
         [](const TempDir& dir) {
             // The output is named "s" without an extension, and readBack finds it as s.dbf.
             ASSERT_EQ(runCli({"sort", dir.file("t.dbf"), dir.file("s"), "--key", "NAME",
                               "--descending", "--no-deleted"},
                              nullptr),
                       0);
             // name8 > name7 > ... > name10 > name1 in byte order.
             EXPECT_EQ(readBack(dir.file("s.dbf")), expectedLines({3, 4, 6, 7, 8, 1, 10}));
         }},
        {"copy in tag order",
         [](const TempDir& dir) {
             ASSERT_EQ(runCli({"copy", dir.file("t.dbf"), dir.file("c.dbf"), "--index",
                               dir.file("t.ntx"), "--no-deleted"},
                              nullptr),
                       0);
             // In ascending NAME order, name1 (N 10) comes before name10 (N 1), then name3 (N 8)
             // and so on. name2, name6 and name9 (N 9, 5 and 2) are dropped by --no-deleted.
             EXPECT_EQ(readBack(dir.file("c.dbf")), expectedLines({10, 1, 8, 7, 6, 4, 3}));
         }},
        {"copy through a filter",
         [](const TempDir& dir) {
             ASSERT_EQ(runCli({"copy", dir.file("t.dbf"), dir.file("c.dbf"), "--filter",
                               "N > 5 .AND. .NOT. DELETED()"},
                              nullptr),
                       0);
             // Only N 6, 7, 8 and 10 pass the filter, and the copy's memo file carries only their
             // memos, so record 3's text must be absent.
             EXPECT_EQ(readBack(dir.file("c.dbf")), expectedLines({6, 7, 8, 10}));
             EXPECT_FALSE(fileContains(dir.file("c.dbt"), memoText(3)));
         }},
        {"password set, then removed",
         [](const TempDir& dir) {
             // The password file holds six bytes with no newline. The empty file used later takes
             // the password away, since byte 15 is 0 after it.
             writeFile(dir.file("old"), {'s', 'e', 'c', 'r', 'e', 't'});
             writeFile(dir.file("none"), {});
             std::string err;
             ASSERT_EQ(runCli({"password", dir.file("t.dbf"), "--index", dir.file("t.ntx"),
                               "--new-password-file", dir.file("old")},
                              nullptr, &err),
                       0)
                 << err;
             EXPECT_EQ(readFile(dir.file("t.dbf"))[15], 1);
             // Under a password the memo text must not be found in the clear in t.dbt.
             EXPECT_FALSE(fileContains(dir.file("t.dbt"), memoText(4)));
             EXPECT_NE(indexCheck(dir, dir.file("old")).find("\"ok\": true"), std::string::npos);
             ASSERT_EQ(runCli({"password", dir.file("t.dbf"), "--index", dir.file("t.ntx"),
                               "--password-file", dir.file("old"), "--new-password-file",
                               dir.file("none")},
                              nullptr, &err),
                       0)
                 << err;
             const auto bytes = readFile(dir.file("t.dbf"));
             EXPECT_EQ(bytes[15], 0);
             // Field descriptors start at byte 32 and the first one is NAME, so the header stays
             // readable once the password is removed.
             EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 36), "NAME");
             EXPECT_TRUE(fileContains(dir.file("t.dbt"), memoText(4)));
             EXPECT_EQ(readBack(dir.file("t.dbf")), expectedLines({1, 3, 4, 6, 7, 8, 10}));
             // The index still holds 10 keys because no pack ran, and deleted records remain
             // indexed.
             EXPECT_NE(indexCheck(dir).find("\"keys\": 10, \"ok\": true"), std::string::npos);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A new directory and table for every case, so a destructive case such as zap cannot
        // affect the next.
        makeTable(dir);
        c.run(dir);
    }
}

// The new memo file is laid out in one pass: each format's memos, its next-free pointer (a
// memo appended afterwards lands after the others) and a password's memo layout.
TEST(WholeTableOperations, PackAndCopyKeepEveryMemoFormat) {
    if (!voltari::test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
    for (const std::string kind : {"dbase3", "dbase4", "foxpro"}) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(kind + (encrypted ? " with a password" : ""));
            TempDir dir;
            const std::string t = dir.file("t.dbf");
            // FoxPro tables keep memos in .fpt; the other two kinds use .dbt.
            const std::string memoFile = dir.file(kind == "foxpro" ? "t.fpt" : "t.dbt");
            ASSERT_EQ(runCli({"create", t, "--kind", kind, "--field", "NAME:C:20", "--field",
                              "N:N:5:0", "--field", "M:M:10"},
                             nullptr),
                      0);
            // memoText(i * 13) makes the memos long: for i = 10 it is "memo text 130" plus 4810
            // x's.
            for (int i = 1; i <= 10; ++i)
                ASSERT_EQ(runCli({"append", t, "NAME=name" + std::to_string(11 - i),
                                  "N=" + std::to_string(i), "M=" + memoText(i * 13)},
                                 nullptr),
                          0);
            for (const char* n : {"2", "5", "9"}) ASSERT_EQ(runCli({"delete", t, n}, nullptr), 0);
            std::vector<std::string> pw;
            if (encrypted) {
                writeFile(dir.file("pw"), {'p', 'w'});
                ASSERT_EQ(runCli({"password", t, "--new-password-file", dir.file("pw")}, nullptr),
                          0);
                pw = {"--password-file", dir.file("pw")};
            }
            auto cli = [&](std::vector<std::string> args) {
                args.insert(args.end(), pw.begin(), pw.end());
                std::string out, err;
                EXPECT_EQ(runCli(args, &out, &err), 0) << err;
                return out;
            };
            cli({"copy", t, dir.file("c.dbf")});
            cli({"pack", t});
            // The copy keeps the three deleted records and the pack drops them; each record takes
            // 36 bytes (flag 1 + NAME 20 + N 5 + M 10).
            EXPECT_EQ(fs::file_size(t), fs::file_size(dir.file("c.dbf")) - 3 * 36);
            // The memo appended after the pack must land after all the others, which tests the
            // rebuilt next-free pointer.
            cli({"append", t, "NAME=late", "N=11", "M=" + memoText(11 * 13)});
            // check prints nothing for a sound table.
            EXPECT_EQ(cli({"check", t}), "");
            EXPECT_EQ(cli({"check", dir.file("c.dbf")}), "");
            std::string want;
            for (int n : {1, 3, 4, 6, 7, 8, 10, 11})
                want += std::to_string(n) + ":" + memoText(n * 13) + "\n";
            // Our own reading, and for plain tables another program's.
            const std::string dump = dir.file("dump.jsonl");
            const auto jsonl = cli({"dump", t});
            writeFile(dump, std::vector<std::uint8_t>(jsonl.begin(), jsonl.end()));
            std::vector<std::pair<std::string, std::string>> readers = {
                {"our dump",
                 "import sys, json\n"
                 "for line in open(sys.argv[1]):\n"
                 "    r = json.loads(line)\n"
                 "    print('%d:%s' % (r['N'], r['M']))\n"}};
            // dbfread counts a dBase IV memo's length without its block header.
            if (!encrypted && kind != "dbase4")
                readers.push_back({"dbfread",
                                   "import sys, dbfread\n"
                                   "for r in dbfread.DBF(sys.argv[2]):\n"
                                   "    print('%d:%s' % (r['N'], r['M']))\n"});
            // Each script receives the dump path as argv[1] and the table as argv[2], and each
            // reader uses the one it needs.
            for (const auto& [reader, script] : readers) {
                std::string out, err;
                EXPECT_EQ(runCommand({"/usr/bin/python3", "-c", script, dump, t}, &out, &err), 0)
                    << reader << err;
                EXPECT_EQ(out, want) << reader;
            }
            if (encrypted) {
                // Under a password, record 1's memo must not be found in the clear in the memo
                // file.
                EXPECT_FALSE(fileContains(memoFile, memoText(13)));
            }
        }
    }
}

// A sorted copy reads its records in batches of some megabytes, in runs where they lie close
// together: wide records make several batches and many runs of a table of 12,000 records.
TEST(WholeTableOperations, SortedCopyOfWideRecordsKeepsEveryRecordWhole) {
    if (!voltari::test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
    TempDir dir;
    // The script writes a dBase III table by hand: 10 fields give a header of 33 + 32 * 10 = 353
    // bytes, and a record is 1 + 10 + 10 + 8 * 250 = 2021 bytes. Every ninth record is marked
    // deleted, and every field can be regenerated from the record's ID.
    const std::string make =
        "import struct, sys\n"
        "n, width = 12000, 8\n"
        "fields = [(b'K', 10), (b'ID', 10)] + [(b'F%d' % i, 250) for i in range(width)]\n"
        "rl = 1 + sum(l for _, l in fields)\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    f.write(struct.pack('<B3BIHH20x', 3, 120, 1, 1, n, 33 + 32 * len(fields), rl))\n"
        "    for name, l in fields:\n"
        "        f.write(struct.pack('<11sc4xBB14x', name, b'C', l, 0))\n"
        "    f.write(b'\\r')\n"
        "    for r in range(1, n + 1):\n"
        "        key = b'%010d' % ((r * 7919) % 12007)\n"
        "        rec = b'*' if r % 9 == 0 else b' '\n"
        "        rec += key + b'%10d' % r\n"
        "        rec += b''.join((b'%d-%d.' % (r, i) * 100)[:250] for i in range(width))\n"
        "        f.write(rec)\n"
        "    f.write(b'\\x1a')\n";
    std::string out, err;
    ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", make, dir.file("w.dbf")}, &out, &err), 0)
        << err;
    // The sort has no --no-deleted option, so the deleted records are copied along and the
    // verifier counts them.
    ASSERT_EQ(runCli({"sort", dir.file("w.dbf"), dir.file("s.dbf"), "--key", "K"}, &out, &err), 0)
        << err;
    // The script requires the live keys to be in order, every ID from 1 to 12000 to appear exactly
    // once, and each field to match the text regenerated from its ID, so a record cut or mixed
    // across batches fails the check.
    const std::string verify =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True)\n"
        "rows = t.records + t.deleted\n"
        "keys = [r['K'] for r in t.records]\n"
        "assert keys == sorted(keys), 'order'\n"
        "ids = sorted(int(r['ID']) for r in rows)\n"
        "assert ids == list(range(1, 12001)), 'records'\n"
        "for r in rows:\n"
        "    n = int(r['ID'])\n"
        "    assert r['K'] == '%010d' % ((n * 7919) % 12007), n\n"
        "    for i in range(8):\n"
        "        assert r['F%d' % i] == ('%d-%d.' % (n, i) * 100)[:250], (n, i)\n"
        "print(len(t.records), len(t.deleted))\n";
    ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", verify, dir.file("s.dbf")}, &out, &err), 0)
        << err;
    // 12000 / 9 gives 1333 deleted records, which leaves 10667 live ones.
    EXPECT_EQ(out, "10667 1333\n");
}

TEST(WholeTableOperations, PackAndZapNeedExclusiveUseAndLeaveNoScratchFiles) {
    TempDir dir;
    makeTable(dir);
    // A shared holder of the table: the exclusive open fails and nothing is changed.
    voltari::test::ChildProcess holder(
        {voltari::test::helperPath("lock_holder"), dir.file("t.dbf"), "default", "record", "1"});
    // readLine waits until the holder reports "locked", so the pack below is sure to meet the
    // shared lock.
    const std::string line = holder.readLine();
    const auto before = readFile(dir.file("t.dbf"));
    std::string err;
    EXPECT_EQ(line, "locked");
    {
        // A pack that cannot get exclusive use exits with status 1, and the table's bytes stay as
        // they were.
        EXPECT_EQ(runCli({"pack", dir.file("t.dbf")}, nullptr, &err), 1);
        EXPECT_EQ(readFile(dir.file("t.dbf")), before);
    }
    // Once the holder has ended, the same pack succeeds.
    holder.finish();
    ASSERT_EQ(runCli({"pack", dir.file("t.dbf")}, nullptr, &err), 0) << err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the three fixture files remain, so the pack left no scratch file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"t.dbf", "t.dbt", "t.ntx"}));
}

// ---- the table check ----

struct Damage {
    std::string name;
    std::function<void(std::vector<std::uint8_t>& dbf)> apply;
    std::string kind;  // the problem expected; empty: none
};

TEST(TableCheck, FindsEachHandMadeDamageAndNeverWrites) {
    TempDir base;
    // Built without deletes, so all ten records are live and every deletion flag is blank before a
    // damage is applied.
    makeTable(base, false);
    const auto sound = readFile(base.file("t.dbf"));
    const std::size_t headerLength = sound[8] + sound[9] * 256u;
    // The record length is the 16-bit value at bytes 10 and 11: 1 + 20 + 5 + 8 + 10 = 44 for this
    // table.
    const std::size_t recordLength = sound[10] + sound[11] * 256u;
    // Offsets in record r (1-based) of the fields: flag 0, NAME 1, N 21, D 26, M 34.
    auto at = [&](int r, std::size_t field) {
        return headerLength + (r - 1) * recordLength + field;
    };
    auto put = [&](std::vector<std::uint8_t>& b, std::size_t offset, const std::string& text) {
        std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(offset));
    };
    const std::vector<Damage> damages = {
        {"sound table", [](std::vector<std::uint8_t>&) {}, ""},
        {"record count too high", [](std::vector<std::uint8_t>& b) { b[4] = 11; }, "record-count"},
        {"record count too low", [](std::vector<std::uint8_t>& b) { b[4] = 3; }, "record-count"},
        {"missing end mark", [](std::vector<std::uint8_t>& b) { b.pop_back(); }, "end-mark"},
        {"memo pointer past the end",
         [&](std::vector<std::uint8_t>& b) { put(b, at(3, 34), "      9999"); }, "memo-pointer"},
        {"two records share a memo block",
         [&](std::vector<std::uint8_t>& b) {
             // Copies record 1's 10-byte memo pointer over record 2's, so both point to the same
             // block.
             std::copy_n(b.begin() + static_cast<long>(at(1, 34)), 10,
                         b.begin() + static_cast<long>(at(2, 34)));
         },
         "memo-shared"},
        {"unparseable number", [&](std::vector<std::uint8_t>& b) { put(b, at(4, 21), " 1x2 "); },
         "number"},
        {"unparseable date", [&](std::vector<std::uint8_t>& b) { put(b, at(5, 26), "20201341"); },
         "date"},
        {"deletion flag neither blank nor *",
         [&](std::vector<std::uint8_t>& b) { b[at(6, 0)] = 'X'; }, "deletion-flag"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        auto bytes = sound;
        // Each damage is applied to a copy of the sound bytes, so the damages never add up.
        d.apply(bytes);
        writeFile(dir.file("t.dbf"), bytes);
        fs::copy_file(base.file("t.dbt"), dir.file("t.dbt"));
        const auto memoBefore = readFile(dir.file("t.dbt"));
        // The modification time together with the byte comparisons below shows that check never
        // wrote to either file.
        const auto timeBefore = fs::last_write_time(dir.file("t.dbf"));
        std::string out, err;
        const int status = runCli({"check", dir.file("t.dbf")}, &out, &err);
        if (d.kind.empty()) {
            EXPECT_EQ(status, 0) << out << err;
            EXPECT_EQ(out, "");
        } else {
            // Every problem kind gives status 4, and the JSON output has to name the expected
            // kind.
            EXPECT_EQ(status, 4) << err;
            EXPECT_NE(out.find("{\"kind\": \"" + d.kind + "\""), std::string::npos) << out;
        }
        EXPECT_EQ(readFile(dir.file("t.dbf")), bytes);
        EXPECT_EQ(readFile(dir.file("t.dbt")), memoBefore);
        EXPECT_EQ(fs::last_write_time(dir.file("t.dbf")), timeBefore);
    }
}

// ---- crashes ----

struct CrashCase {
    std::string operation;
    bool encrypted;  // the table starts under the password "old"
};

// A failed dump comes back as "failed: " plus the error, so it can never equal a real dump and
// callers can test for that prefix.
std::string dumpWith(const std::string& table, const std::string& passwordFile) {
    std::vector<std::string> args{"dump", table};
    if (!passwordFile.empty()) args.insert(args.end(), {"--password-file", passwordFile});
    std::string out, err;
    if (runCli(args, &out, &err) != 0) return "failed: " + err;
    return out;
}

// An exclusive open for writing: it finishes a pending swap and removes scratch files, also
// when it then fails for want of the password.
void finishSwap(const std::string& table) {
    // Tries no password, then "old", then "new"; the first open that succeeds returns, and an
    // exception from each attempt is swallowed so that a table under none of them still returns
    // quietly.
    for (const char* password : {"", "old", "new"}) {
        try {
            voltari::XBO_dBHandler open(table, password, true, false);
            return;
        } catch (const voltari::EXbaseException&) {
        }
    }
}

TEST(WholeTableCrash, KilledAtManyPointsLeavesAllOldOrAllNew) {
    // The password case starts from a table under the password "old" and changes it to "new".
    const std::vector<CrashCase> cases = {{"pack", false}, {"sort", false}, {"password", true}};
    const std::string crasher = voltari::test::helperPath("whole_table_crasher");
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.operation);
        TempDir pristine;
        makeTable(pristine);
        writeFile(pristine.file("old"), {'o', 'l', 'd'});
        writeFile(pristine.file("new"), {'n', 'e', 'w'});
        if (c.encrypted) {
            ASSERT_EQ(runCli({"password", pristine.file("t.dbf"), "--index", pristine.file("t.ntx"),
                              "--new-password-file", pristine.file("old")},
                             nullptr),
                      0);
        }
        const std::string oldPw = c.encrypted ? pristine.file("old") : "";
        const std::string oldDump = dumpWith(pristine.file("t.dbf"), oldPw);
        ASSERT_EQ(oldDump.find("failed"), std::string::npos) << oldDump;

        // killAt 0 lets the crasher run to the end and print its number of crash points; any other
        // value kills it at that point.
        auto run = [&](const TempDir& dir, long killAt) {
            std::vector<std::string> argv{crasher, c.operation, dir.file("t.dbf"),
                                          dir.file("t.ntx"), std::to_string(killAt)};
            if (c.operation == "sort") argv.insert(argv.end(), {dir.file("s.dbf"), "NAME"});
            if (c.operation == "password") argv.insert(argv.end(), {"old", "new"});
            std::string out, err;
            const int status = runCommand(argv, &out, &err);
            return std::make_pair(status, out + err);
        };
        auto copyPristine = [&](const TempDir& dir) {
            for (const char* name : {"t.dbf", "t.dbt", "t.ntx"})
                fs::copy_file(pristine.file(name), dir.file(name));
        };

        // A run to the end gives the new content and the number of points to crash at.
        TempDir full;
        copyPristine(full);
        const auto [status, output] = run(full, 0);
        ASSERT_EQ(status, 0) << output;
        // The crasher's output from the full run is parsed as the number of crash points.
        const long points = std::stol(output);
        ASSERT_GT(points, 5);
        // A sort writes its result to s.dbf and leaves t.dbf as it is, so the new content is read
        // from there.
        const std::string newTarget =
            c.operation == "sort" ? full.file("s.dbf") : full.file("t.dbf");
        const std::string newPw = c.operation == "password" ? pristine.file("new") : oldPw;
        const std::string newDump = dumpWith(newTarget, newPw);

        // With 500 points, step is 20, so the kills fall at 1, 21, ..., 481, and then at every
        // point from 492 to 500.
        const long step = std::max(1L, points / 24);
        int oldSeen = 0, newSeen = 0;
        std::vector<long> killPoints;
        for (long killAt = 1; killAt < points - 8; killAt += step) killPoints.push_back(killAt);
        // Every step of the swap: the intent file's writes, each rename.
        for (long killAt = std::max(1L, points - 8); killAt <= points; ++killAt)
            killPoints.push_back(killAt);
        for (long killAt : killPoints) {
            SCOPED_TRACE("killed at " + std::to_string(killAt) + " of " + std::to_string(points));
            TempDir dir;
            copyPristine(dir);
            // -1 is the status runCommand reports for a process killed by the crasher's own
            // signal.
            EXPECT_EQ(run(dir, killAt).first, -1);
            // The next open for writing finishes an interrupted swap (a reading one leaves it);
            // then all is old or all is new.
            finishSwap(dir.file("t.dbf"));
            if (c.operation == "sort") finishSwap(dir.file("s.dbf"));
            std::string table = dir.file("t.dbf");
            std::string pw = oldPw;
            std::string dump = dumpWith(table, pw);
            // If the old password no longer reads the table, the password change completed, so the
            // dump is repeated with the new password.
            if (c.operation == "password" && dump.rfind("failed", 0) == 0) {
                pw = pristine.file("new");
                dump = dumpWith(table, pw);
            }
            // A sort must leave the source table as it was; the sorted table either exists with
            // the new content or does not exist at all.
            if (c.operation == "sort") {
                EXPECT_EQ(dump, oldDump);
                const std::string sorted = dir.file("s.dbf");
                // No .swap file of the sorted table may survive finishSwap.
                EXPECT_FALSE(fs::exists(sorted + ".swap"));
                if (fs::exists(sorted)) dump = dumpWith(sorted, pw);
                if (fs::exists(sorted)) {
                    table = sorted;
                    EXPECT_EQ(dump, newDump);
                    ++newSeen;
                } else {
                    ++oldSeen;
                }
            } else if (dump == oldDump && pw == oldPw) {
                ++oldSeen;
            } else {
                EXPECT_EQ(dump, newDump);
                ++newSeen;
            }
            std::vector<std::string> check{"check", table};
            if (!pw.empty()) check.insert(check.end(), {"--password-file", pw});
            std::string out, err;
            EXPECT_EQ(runCli(check, &out, &err), 0) << out << err;
            // The index check runs only on t.dbf, because the sorted copy has no NTX.
            if (table == dir.file("t.dbf")) {
                check.insert(check.end(), {"--index", dir.file("t.ntx")});
                EXPECT_EQ(runCli(check, &out, &err), 0) << out << err;
            }
        }
        // Requiring both outcomes shows that the kill points fall on both sides of the swap.
        EXPECT_GT(oldSeen, 0);
        EXPECT_GT(newSeen, 0);
    }
}

}  // namespace
