// Repair of damaged tables made here byte by byte: each fix is listed, the table checks sound
// afterwards, every record readable before the damage reads back the same (but for what the
// damage itself destroyed), the damaged files are kept as .bak, and a dry run writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using voltari::test::readFile;
using voltari::test::runCli;
using voltari::test::TempDir;
using voltari::test::writeFile;
using voltari::test::writeText;

namespace {

// NAME:C:8 N:N:6:1 D:D NOTE:M; records 33 bytes from offset 161; record 2 deleted.
constexpr int kHeader = 161;
// 33 is 1 deletion byte + 8 + 6 + 8 + 10 for the four fields; 161 is the 32-byte header, four
// 32-byte field descriptors and one closing byte.
constexpr int kRecord = 33;
// Offsets inside a record: N follows the deletion byte and NAME (1 + 8), NOTE follows N and D as
// well (9 + 6 + 8).
constexpr int kN = 9, kNote = 23;

// Record 2 has no date and is then deleted, yet its note still shows in the dump, as the
// several-at-once case relies on.
void makeTable(const std::string& t) {
    std::string err;
    ASSERT_EQ(runCli({"create", t, "--kind", "dbase3", "--field", "NAME:C:8", "--field", "N:N:6:1",
                      "--field", "D:D", "--field", "NOTE:M"},
                     nullptr, &err),
              0)
        << err;
    const std::vector<std::vector<std::string>> rows = {
        {"NAME=ann", "N=1.5", "D=2020-01-02", "NOTE=memo one"},
        {"NAME=bob", "N=2.5", "NOTE=memo two"},
        {"NAME=cy", "N=-3", "D=2021-03-04", "NOTE=memo three"},
        {"NAME=dee", "N=4", "NOTE=memo four"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"append", t};
        args.insert(args.end(), row.begin(), row.end());
        ASSERT_EQ(runCli(args, nullptr, &err), 0) << err;
    }
    ASSERT_EQ(runCli({"delete", t, "2"}, nullptr, &err), 0) << err;
}

// Only standard output comes back and the exit status is ignored, so a failed dump shows up as a
// mismatched text.
std::string dump(const std::string& t) {
    std::string out, err;
    runCli({"dump", t}, &out, &err);
    return out;
}

// Overwrites in place without growing the buffer, so at plus the text's length must stay within
// it.
void putText(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Joins each "kind" value in order, each followed by a blank: lines for end-mark then record-count
// give "end-mark record-count ". The key must match this exact spacing.
std::string kinds(const std::string& jsonl) {
    std::string result;
    for (std::size_t at = 0; (at = jsonl.find("{\"kind\": \"", at)) != std::string::npos;) {
        // Skips the 10 characters of the matched prefix, so the value starts at at.
        at += 10;
        result += jsonl.substr(at, jsonl.find('"', at) - at) + " ";
    }
    return result;
}

struct RepairCase {
    std::string name;
    std::function<void(std::vector<std::uint8_t>&, const TempDir&)> damage;
    std::vector<std::string> options;
    std::string kinds;  // the fixes listed, in order
    int status;
    // Changes the damage made to what the records read: (text before, text after) in the dump.
    std::vector<std::pair<std::string, std::string>> changed;
    // False when repair leaves the table as it was, so no .bak may appear.
    bool rewritten = true;
};

TEST(RepairTable, DamagedTablesComeBackWithEveryReadableRecord) {
    // Offset of a byte within a 1-based record: at(3, kNote) is 161 + 2 × 33 + 23 = 250, the start
    // of record 3's memo pointer.
    const auto at = [](int recno, int offset) {
        return static_cast<std::size_t>(kHeader + (recno - 1) * kRecord + offset);
    };
    const std::vector<RepairCase> cases = {
        {"header count wrong", [](auto& b, auto&) { b[4] = 2; }, {}, "record-count ", 0, {}},
        {"end mark missing", [](auto& b, auto&) { b.pop_back(); }, {}, "end-mark ", 0, {}},
        {"last record cut short",
         [&](auto& b, auto&) { b.resize(at(4, 20)); },
         {},
         "record-cut-short ",
         0,
         {{"\"NOTE\": \"memo four\"", "\"NOTE\": \"\""}}},
        {"memo pointer past the end",
         [&](auto& b, auto&) { putText(b, at(3, kNote), "    999999"); },
         {},
         "memo-pointer ",
         0,
         {{"\"NOTE\": \"memo three\"", "\"NOTE\": \"\""}}},
        {"two records share a memo",
         [&](auto& b, auto&) {
             // Record 1's 10-byte memo pointer replaces record 3's, so the dump expects record 3
             // to read "memo one" instead of "memo three".
             std::copy(b.begin() + at(1, kNote), b.begin() + at(1, kNote) + 10,
                       b.begin() + at(3, kNote));
         },
         {},
         "memo-shared ",
         0,
         {{"\"NOTE\": \"memo three\"", "\"NOTE\": \"memo one\""}}},
        {"a bad number is only listed",
         [&](auto& b, auto&) { putText(b, at(1, kN), "  1x.5"); },
         {},
         "number ",
         4,
         {{"\"N\": 1.5", "\"N\": \"1x.5\""}},
         false},
        {"a bad number blanked when asked",
         [&](auto& b, auto&) { putText(b, at(1, kN), "  1x.5"); },
         {"--blank-bad-values"},
         "number ",
         0,
         {{"\"N\": 1.5", "\"N\": null"}}},
        {"a bad deletion flag",
         [&](auto& b, auto&) { b[at(3, 0)] = 'X'; },
         {},
         "deletion-flag ",
         0,
         {}},
        {"a leftover scratch file",
         [](auto&, const TempDir& dir) { writeText(dir.file("t.dbf.~abc123.dbf"), "x"); },
         {},
         "scratch-file ",
         0,
         {},
         false},
        {"several at once",
         [&](auto& b, auto&) {
             // A count of 9 instead of 4, a '?' flag on record 4, a non-numeric memo pointer on
             // deleted record 2 and no end mark; the fixes are expected in the order listed in the
             // case.
             b[4] = 9;
             b[at(4, 0)] = '?';
             putText(b, at(2, kNote), "      abcd");
             b.pop_back();
         },
         {},
         "end-mark record-count memo-pointer deletion-flag ",
         0,
         {{"\"NOTE\": \"memo two\"", "\"NOTE\": \"\""}}},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string t = dir.file("t.dbf");
        makeTable(t);
        // The expected dump is taken before damage; each change then replaces the first occurrence
        // of its text.
        std::string expected = dump(t);
        for (const auto& [from, to] : c.changed) {
            const std::size_t p = expected.find(from);
            ASSERT_NE(p, std::string::npos) << from;
            expected.replace(p, from.size(), to);
        }
        auto bytes = readFile(t);
        c.damage(bytes, dir);
        writeFile(t, bytes);
        // Read after the damage, so the memo backup can be compared with the memo file as repair
        // found it.
        const auto memo = readFile(dir.file("t.dbt"));

        // A dry run lists the same fixes and writes nothing.
        std::vector<std::string> dry{"repair", t, "--dry-run"};
        dry.insert(dry.end(), c.options.begin(), c.options.end());
        std::string out, err;
        // A dry run exits with 4 in every case, even where the real repair ends with 0.
        EXPECT_EQ(runCli(dry, &out, &err), 4) << err;
        EXPECT_EQ(kinds(out), c.kinds);
        EXPECT_EQ(readFile(t), bytes);
        EXPECT_FALSE(fs::exists(t + ".bak"));

        std::vector<std::string> args{"repair", t};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Only the bad number that is just listed keeps status 4, and that case leaves the table
        // unwritten.
        EXPECT_EQ(runCli(args, &out, &err), c.status) << out << err;
        EXPECT_EQ(kinds(out), c.kinds);
        EXPECT_EQ(dump(t), expected);
        if (c.rewritten) {
            EXPECT_EQ(readFile(t + ".bak"), bytes);
            EXPECT_EQ(readFile(dir.file("t.dbt.bak")), memo);
            ASSERT_EQ(runCli({"check", t}, &out, &err), 0) << out << err;
        } else {
            EXPECT_FALSE(fs::exists(t + ".bak"));
        }
        // Nothing else is left in the folder.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "t.dbf" || name == "t.dbt" || name == "t.dbf.bak" ||
                        name == "t.dbt.bak")
                << name;
        }
    }
}

TEST(RepairTable, StructuralIndexRebuiltOrItsFlagCleared) {
    // One pass deletes the .cdx file; the other keeps it and damages a memo pointer instead.
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "index lost" : "index sound, memo damaged");
        TempDir dir;
        const std::string t = dir.file("f.dbf");
        std::string out, err;
        ASSERT_EQ(
            runCli({"create", t, "--kind", "foxpro", "--field", "NAME:C:6", "--field", "NOTE:M"},
                   nullptr, &err),
            0)
            << err;
        for (const char* name : {"pear", "apple", "fig"})
            ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name, "NOTE=x"}, nullptr, &err),
                      0)
                << err;
        const std::string cdx = dir.file("f.cdx");
        ASSERT_EQ(runCli({"index", t, cdx, "--tag", "NAME", "--key", "NAME", "--descending"},
                         nullptr, &err),
                  0)
            << err;
        if (lost) {
            fs::remove(cdx);
        } else {
            auto bytes = readFile(t);
            const std::size_t header = bytes[8] | (bytes[9] << 8);
            // Header length + 1 deletion byte + 6 bytes of NAME reach NOTE in record 1.
            putText(bytes, header + 1 + 6, "      9999");  // record 1's memo pointer
            writeFile(t, bytes);
        }
        ASSERT_EQ(runCli({"repair", t, "--no-backup"}, &out, &err), 0) << out << err;
        EXPECT_EQ(kinds(out), lost ? "structural-index " : "memo-pointer ");
        EXPECT_FALSE(fs::exists(t + ".bak"));
        // Bit 0 of header byte 28 flags a structural index: cleared when the index was lost, kept
        // when only the memo pointer was fixed.
        EXPECT_EQ(readFile(t)[28] & 0x01, lost ? 0 : 1);
        EXPECT_EQ(fs::exists(cdx), !lost);
        ASSERT_EQ(runCli({"check", t}, &out, &err), 0) << out << err;
        if (!lost) {
            ASSERT_EQ(runCli({"check", t, "--index", cdx}, &out, &err), 0) << out << err;
            ASSERT_EQ(runCli({"tags", cdx}, &out, &err), 0) << err;
            // The tag still sorts descending, as it was built.
            EXPECT_NE(out.find("\"descending\": true"), std::string::npos) << out;
        }
    }
}

}  // namespace
