// Visual FoxPro tables made and written through the command line: every field type, nullable
// fields, auto-increment integers and variable texts, read back by python3-dbfread and
// python3-dbf and by dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/vfp_build.h"
#include "test_support.h"

using voltari::test::ChildProcess;
using voltari::test::readFile;
using voltari::test::runCli;
using voltari::test::runCommand;
using voltari::test::TempDir;

namespace {

// Runs a Python snippet with the table path as its only argument and returns stdout. A non-zero
// exit is reported with stderr but does not stop the test.
std::string python(const std::string& script, const std::string& table) {
    std::string out, err;
    EXPECT_EQ(runCommand({"/usr/bin/python3", "-c", script, table}, &out, &err), 0) << err;
    return out;
}

// ASSERT inside a helper only ends this function, so the calling test goes on after a failed
// append.
void append(const std::string& t, const std::vector<std::string>& values) {
    std::vector<std::string> args{"append", t};
    args.insert(args.end(), values.begin(), values.end());
    std::string out, err;
    ASSERT_EQ(runCli(args, &out, &err), 0) << err;
}

TEST(VisualFoxProTable, EveryFieldTypeReadBackByDbfread) {
    // Skipped rather than failed when the Python module is not installed.
    if (!voltari::test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
    TempDir dir;
    const std::string t = dir.file("v.dbf");
    std::string out, err;
    // Field specs read as NAME:TYPE:size, with extras. ID counts up from 10 in steps of 5, QTY
    // allows null, and CODE is a variable text of up to 4 bytes.
    ASSERT_EQ(runCli({"create",           t,         "--kind",    "vfp",        "--field",
                      "ID:I:4:AUTO:10:5", "--field", "NAME:C:10", "--field",    "PRICE:Y",
                      "--field",          "SEEN:T",  "--field",   "RATE:B:8:2", "--field",
                      "NOTE:M",           "--field", "PIC:G",     "--field",    "QTY:N:6:1:NULL",
                      "--field",          "DAY:D",   "--field",   "OK:L",       "--field",
                      "CODE:V:4"},
                     &out, &err),
              0)
        << err;
    const auto bytes = readFile(t);
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[28] & 0x02, 0x02);  // has a memo file
    // 11 fields and _NullFlags, the terminator and the backlink area.
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 32 + 12 * 32 + 1 + 263);
    // The header length checked above, 32 + 12 * 32 + 1 + 263 = 680, is the offset where the first
    // record starts in the checks below.
    append(t, {"NAME=first", "PRICE=12.3456", "SEEN=2024-05-06T07:08:09", "RATE=2.5", "NOTE=a memo",
               "PIC=AAEC", "QTY=.NULL.", "DAY=2024-01-31", "OK=T", "CODE=abcd"});
    // Record two sets only three fields, so the others read back as empty values or None.
    append(t, {"NAME=second", "QTY=4.5", "CODE=xy"});
    append(t, {"ID=99", "NAME=third"});

    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1])\n"
        "print([f.name for f in t.fields])\n"
        "for r in t: print([r[k] for k in ('ID','NAME','PRICE','SEEN','RATE','NOTE','PIC','DAY',"
        "'OK')])\n";
    // ID takes 10 and then 15. Record three's 99 comes from the value given.
    EXPECT_EQ(python(script, t),
              "['ID', 'NAME', 'PRICE', 'SEEN', 'RATE', 'NOTE', 'PIC', 'QTY', 'DAY', 'OK', 'CODE', "
              "'_NullFlags']\n"
              "[10, 'first', Decimal('12.3456'), datetime.datetime(2024, 5, 6, 7, 8, 9), 2.5, 'a "
              "memo', b'\\x00\\x01\\x02', datetime.date(2024, 1, 31), True]\n"
              "[15, 'second', Decimal('0'), None, 0.0, None, None, None, None]\n"
              "[99, 'third', Decimal('0'), None, 0.0, None, None, None, None]\n");
    // The next value stays in the field record (99 was given, not taken).
    const auto after = readFile(t);
    // The null flags after the 67-byte records from 680: QTY null, CODE shorter, none.
    ASSERT_EQ(after.size(), 680u + 3 * 67 + 1);
    // The flags byte is the last of each 67-byte record, at offset 66. QTY uses bit 0x01 and CODE
    // bit 0x02.
    EXPECT_EQ(after[680 + 66], 0x01);
    EXPECT_EQ(after[680 + 67 + 66], 0x02);
    EXPECT_EQ(after[680 + 2 * 67 + 66], 0x00);
    // ID's descriptor is the first one, at offset 32. Byte 19 holds the next value: 15 + 5 = 20,
    // because 99 did not advance it. Byte 23 holds the step, 5.
    EXPECT_EQ(after[32 + 19], 20);
    EXPECT_EQ(after[32 + 23], 5);

    // The dump output tells a null QTY apart from a value and gives CODE at its own length.
    ASSERT_EQ(runCli({"dump", t, "--fields", "ID,QTY,CODE"}, &out, &err), 0) << err;
    EXPECT_EQ(
        out,
        "{\"_recno\": 1, \"_deleted\": false, \"ID\": 10, \"QTY\": null, \"CODE\": \"abcd\"}\n"
        "{\"_recno\": 2, \"_deleted\": false, \"ID\": 15, \"QTY\": 4.5, \"CODE\": \"xy\"}\n"
        "{\"_recno\": 3, \"_deleted\": false, \"ID\": 99, \"QTY\": null, \"CODE\": \"\"}\n");
    ASSERT_EQ(runCli({"dump", t}, &out, &err), 0) << err;
    EXPECT_EQ(out.find("_NullFlags"), std::string::npos) << out;
    // Null only where the field allows it.
    EXPECT_EQ(runCli({"put", t, "1", "NAME=.NULL."}, &out, &err), 2);
    // Setting NAME to null exits with 2 because NAME has no NULL flag. QTY has one, and a value
    // can replace its null.
    ASSERT_EQ(runCli({"put", t, "1", "QTY=7"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"dump", t, "--fields", "QTY", "--count", "1"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"QTY\": 7.0}\n");
    // "toolong" does not fit CODE's 4 bytes, and the put exits with 1.
    EXPECT_EQ(runCli({"put", t, "1", "CODE=toolong"}, &out, &err), 1);
}

TEST(VisualFoxProTable, NullableFieldsReadBackByPythonDbf) {
    if (!voltari::test::pythonHasModule("dbf")) GTEST_SKIP() << "python3-dbf missing";
    TempDir dir;
    const std::string t = dir.file("n.dbf");
    std::string out, err;
    // Two nullable fields of different types, so both null forms are read back.
    ASSERT_EQ(runCli({"create", t, "--kind", "vfp", "--field", "QTY:N:6:1:NULL", "--field",
                      "NICK:C:8:NULL", "--field", "ID:I", "--field", "PRICE:Y", "--field", "SEEN:T",
                      "--field", "RATE:B:8:2", "--field", "NOTE:M"},
                     &out, &err),
              0)
        << err;
    append(t, {"QTY=.NULL.", "NICK=ann", "ID=-7", "PRICE=1.5", "SEEN=2020-02-29T23:59:58",
               "RATE=0.25", "NOTE=text"});
    // Record two leaves PRICE, SEEN, RATE and NOTE unset; python-dbf then reads zero, None, 0.0
    // and an empty string.
    append(t, {"QTY=3", "NICK=.NULL.", "ID=8"});
    const std::string script =
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1]); t.open()\n"
        "for r in t: print([None if v is dbf.Null or v is None else v for v in "
        "(r.qty, r.nick, r.id, r.price, r.seen, r.rate, r.note)])\n";
    // The nullable character field reads back padded with spaces to its 8 bytes.
    EXPECT_EQ(
        python(script, t),
        "[None, 'ann     ', -7, Decimal('1.5000'), datetime.datetime(2020, 2, 29, 23, 59, 58), "
        "0.25, 'text']\n"
        "[3.0, None, 8, Decimal('0.0000'), None, 0.0, '']\n");
}

// Appends from many processes at once, command lines and datasets, each take an auto-increment
// value of their own: the value is taken and the next one written under the append lock.
TEST(VisualFoxProTable, ConcurrentAppendsTakeDistinctAutoIncrementValues) {
    TempDir dir;
    const std::string t = dir.file("race.dbf");
    std::string out, err;
    // IDs start at 1 and step by 3.
    ASSERT_EQ(
        runCli({"create", t, "--kind", "vfp", "--field", "ID:I:4:AUTO:1:3", "--field", "WHO:C:4"},
               &out, &err),
        0)
        << err;
    std::vector<std::unique_ptr<ChildProcess>> editors;
    for (int i = 0; i < 2; ++i) {
        // Each editor is a helper process holding the table open as a dataset. It answers "ok"
        // once ready.
        editors.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            voltari::test::helperPath("dataset_editor"), dir.path().string(), "race.dbf"}));
        ASSERT_EQ(editors.back()->readLine(), "ok");
    }
    // Each round starts 24 command-line appends and makes 3 appends in each of the two editors
    // while those commands run.
    constexpr int kRounds = 4, kCommands = 24, kEditorAppends = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<ChildProcess>> commands;
        for (int i = 0; i < kCommands; ++i)
            commands.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{VOLTARI_CLI, "append", t, "WHO=cli"}));
        for (int i = 0; i < kEditorAppends; ++i) {
            for (auto& editor : editors) {
                // An append, a field set and a post, each answered "ok" by the editor.
                for (const std::string line : {"append", "set WHO ds", "post"}) {
                    editor->writeLine(line);
                    ASSERT_EQ(editor->readLine(), "ok") << line;
                }
            }
        }
        for (auto& command : commands) {
            // Each command prints its record number before exiting.
            const std::string recno = command->readLine();
            EXPECT_FALSE(recno.empty());
            // A header another append has not yet brought up to date may give a warning.
            const int status = command->finish();
            EXPECT_TRUE(status == 0 || status == 4) << status;
        }
    }
    for (auto& editor : editors) EXPECT_EQ(editor->finish(), 0);

    ASSERT_EQ(runCli({"dump", t, "--fields", "ID"}, &out, &err), 0) << err;
    std::vector<long> ids;
    for (std::size_t at = 0; (at = out.find("\"ID\": ", at)) != std::string::npos;) {
        at += 6;
        ids.push_back(std::stol(out.substr(at)));
    }
    // 4 rounds × (24 + 2 × 3) = 120 records, and all their IDs must differ.
    const std::size_t total = kRounds * (kCommands + 2 * kEditorAppends);
    ASSERT_EQ(ids.size(), total);
    EXPECT_EQ(std::set<long>(ids.begin(), ids.end()).size(), total);
    const long highest = *std::max_element(ids.begin(), ids.end());
    // With no value lost or repeated, the IDs are 1, 4, ... 1 + 3 × 119 = 358.
    EXPECT_EQ(highest, 1 + 3 * static_cast<long>(total - 1));
    const auto bytes = readFile(t);
    // The next value is read from three little-endian bytes at offset 19 of ID's descriptor. It
    // must be 358 + 3 = 361.
    const long counter = bytes[32 + 19] | (bytes[32 + 20] << 8) | (bytes[32 + 21] << 16);
    EXPECT_EQ(counter, highest + 3);
}

// A blob (W) field holds the binary number of its block: the command line refuses a value for
// it rather than writing text over that number, and a new record's is 0 (no block).
TEST(VisualFoxProTable, BlobFieldsAreNeverWrittenAsText) {
    TempDir dir;
    const std::string t = dir.file("w.dbf");
    {
        // The builder writes the table directly, because the command line cannot create a W field.
        voltari::XBO_VFPBuild builder(t);
        builder.InsertVfpField("NAME", 'C', 8, 0, 0);
        builder.InsertVfpField("DATA", 'W', 4, 0, voltari::kVfpFieldBinary);
        builder.Complete();
        // The file is closed before the command line opens the table.
        if (auto file = builder.ReleaseFile()) file->xbCloseFile();
    }
    std::string out, err;
    append(t, {"NAME=first"});
    const auto before = readFile(t);
    // The header length read from bytes 8 and 9 is where record one starts. That record is 13
    // bytes: a flag byte, NAME's 8 bytes and DATA's 4.
    const std::size_t record = (before[8] | (before[9] << 8));
    ASSERT_EQ(before.size(), record + 13 + 1);
    // The blank record: NAME, then four zero bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(before.begin() + record + 9, before.begin() + record + 13),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Both a put and an append carrying a DATA value must fail.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"put", t, "1", "DATA=AAEC"},
          std::vector<std::string>{"append", t, "NAME=second", "DATA=text"}}) {
        SCOPED_TRACE(args[1]);
        EXPECT_NE(runCli(args, &out, &err), 0);
        EXPECT_NE(err.find("Field DATA is a blob (W) field, which this program cannot write yet"),
                  std::string::npos)
            << err;
        // The file must stay byte for byte as before, so a refused write leaves nothing partly
        // written.
        EXPECT_EQ(readFile(t), before);
    }
}

}  // namespace
