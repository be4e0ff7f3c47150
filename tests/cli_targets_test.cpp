// Commands that write a new file never replace one unasked, never write through a link, and
// take the replaced table's memo and structural index with it; damaged or odd files are
// named in messages that say what to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "storage/globals.h"
#include "table/dataset.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runCli;
using test::TempDir;
using test::writeText;

// Reads the whole file as a string, for comparing small text contents.
std::string textOf(const std::string& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sorted, so that listings compare independently of directory order.
std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A FoxPro table with three records and a structural index (tag NAME) named after it.
void makeIndexedTable(const std::string& path, bool withMemo = false) {
    std::string out, err;
    std::vector<std::string> create{"create",  path,        "--kind",  "foxpro",
                                    "--field", "name:C:10", "--field", "n:N:5"};
    // The memo field makes create also write a memo file beside the table; for b.dbf below that is
    // b.fpt.
    if (withMemo) create.insert(create.end(), {"--field", "m:M"});
    ASSERT_EQ(runCli(create, &out, &err), 0) << err;
    for (const char* name : {"cyan", "amber", "bronze"})
        ASSERT_EQ(runCli({"append", path, std::string("name=") + name, "n=1"}, &out, &err), 0)
            << err;
    // The index gets the table's base name with .cdx, which makes it the table's structural index.
    const std::string cdx = fs::path(path).replace_extension(".cdx").string();
    ASSERT_EQ(runCli({"index", path, cdx, "--tag", "NAME", "--key", "NAME"}, &out, &err), 0) << err;
    // Bit 0x01 of header byte 28 is the table's structural-index flag, and the helper asserts that
    // building the .cdx set it.
    ASSERT_EQ(readFile(path)[28] & 0x01, 0x01);
}

TEST(CliTargets, AnExistingTargetIsRefusedUnlessOverwriteIsGiven) {
    TempDir dir;
    const std::string src = dir.file("src.dbf");
    makeIndexedTable(src);
    // Each case runs twice: once against an ordinary file and once against a symbolic link to
    // notes.txt, both holding "keep me". NEW in args is replaced by the real target path before
    // each run.
    struct Case {
        std::string target;
        std::vector<std::string> args;  // the command with NEW standing for the target
    } cases[] = {
        {"new.dbf", {"copy", src, "NEW"}},
        {"new.dbf", {"copy", src, "NEW", "--structure-only"}},
        {"new.dbf", {"sort", src, "NEW", "--key", "NAME"}},
        {"new.ntx", {"index", src, "NEW", "--key", "NAME"}},
        {"new.ndx", {"index", src, "NEW", "--key", "NAME"}},
    };
    for (const Case& c : cases) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(c.args[0] + " " + c.target + (link ? " (link)" : ""));
            const std::string target = dir.file(c.target);
            const std::string outside = dir.file("notes.txt");
            writeText(outside, "keep me");
            if (link)
                fs::create_symlink(outside, target);
            else
                writeText(target, "keep me");
            std::vector<std::string> args = c.args;
            for (auto& a : args)
                if (a == "NEW") a = target;
            std::string out, err;
            // Without --overwrite the command fails with status 1. Its message names the target
            // and the option, and the target's content is untouched.
            EXPECT_EQ(runCli(args, &out, &err), 1);
            EXPECT_NE(err.find(target), std::string::npos) << err;
            EXPECT_NE(err.find("--overwrite"), std::string::npos) << err;
            EXPECT_EQ(textOf(target), "keep me");

            // The same command with --overwrite must succeed.
            args.push_back("--overwrite");
            ASSERT_EQ(runCli(args, &out, &err), 0) << err;
            // Through a link nothing is written: the link itself gives way.
            EXPECT_EQ(textOf(outside), "keep me");
            EXPECT_FALSE(fs::is_symlink(target));
            // The target now holds what the command wrote.
            EXPECT_NE(textOf(target), "keep me");
            // Removes every new.* file and notes.txt, so the next round starts with no target in
            // place.
            for (const auto& name : namesIn(dir))
                if (name.rfind("new.", 0) == 0) fs::remove(dir.file(name));
            fs::remove(outside);
        }
    }
    // A .cdx takes a new tag beside its others; a link to another file is not written through.
    const std::string cdx = dir.file("src.cdx");
    std::string out, err;
    // Adding tag N to the existing src.cdx needs no --overwrite. check then lists both NAME and N.
    ASSERT_EQ(runCli({"index", src, cdx, "--tag", "N", "--key", "N"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"check", src, "--index", cdx}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("\"tag\": \"NAME\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"tag\": \"N\""), std::string::npos) << out;
    writeText(dir.file("notes.txt"), "keep me");
    // A link named other.cdx is refused even though only a tag is being added, with "symbolic
    // link" in the message and the linked file left as it was.
    fs::create_symlink(dir.file("notes.txt"), dir.file("other.cdx"));
    EXPECT_EQ(runCli({"index", src, dir.file("other.cdx"), "--tag", "N", "--key", "N"}, &out, &err),
              1);
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
    EXPECT_EQ(textOf(dir.file("notes.txt")), "keep me");
}

TEST(CliTargets, OverwriteTakesTheReplacedTablesMemoAndStructuralIndexWithIt) {
    TempDir dir;
    const std::string src = dir.file("src.dbf");
    const std::string old = dir.file("b.dbf");
    std::string out, err;
    // The source is a dBase III table with no memo field and one record.
    ASSERT_EQ(runCli({"create", src, "--kind", "dbase3", "--field", "name:C:10"}, &out, &err), 0);
    ASSERT_EQ(runCli({"append", src, "name=fresh"}, &out, &err), 0) << err;
    // b.dbf is a FoxPro table with a memo file (b.fpt) and a structural index (b.cdx). These are
    // the files an overwrite must not leave behind.
    makeIndexedTable(old, true);
    ASSERT_TRUE(fs::exists(dir.file("b.fpt")));
    const auto before = readFile(old);

    // Refused: the table and its files stay as they were.
    EXPECT_EQ(runCli({"copy", src, old}, &out, &err), 1);
    EXPECT_EQ(readFile(old), before);
    // The refusal wrote no file and removed none.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b.cdx", "b.dbf", "b.fpt", "src.dbf"}));

    for (const char* command : {"copy", "sort"}) {
        SCOPED_TRACE(command);
        // The copy round deletes b.cdx along with the old table, so the sort round rebuilds b
        // first.
        if (!fs::exists(dir.file("b.cdx"))) makeIndexedTable(old, true);
        std::vector<std::string> args{command, src, old, "--overwrite"};
        if (std::string(command) == "sort") args.insert(args.end(), {"--key", "NAME"});
        // sort needs a key, so that round adds --key NAME to the same command.
        ASSERT_EQ(runCli(args, &out, &err), 0) << err;
        // The source has no memo field and copies get no structural index: neither old file
        // may be taken for the new table's.
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b.dbf", "src.dbf"}));
        ASSERT_EQ(runCli({"dump", old}, &out, &err), 0) << err;
        // The new b.dbf holds exactly the source's single record.
        EXPECT_EQ(out, "{\"_recno\": 1, \"_deleted\": false, \"NAME\": \"fresh\"}\n");
        // When python's dbfread module is installed, a second reader must open the new b.dbf and
        // see the same value; otherwise this check is skipped.
        if (test::pythonHasModule("dbfread")) {
            ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-c",
                                        "import sys\nfrom dbfread import DBF\n"
                                        "print([r['NAME'] for r in DBF(sys.argv[1])])",
                                        old},
                                       &out, &err),
                      0)
                << err;
            EXPECT_EQ(out, "['fresh']\n");
        }
        // Removing b.dbf leaves only src.dbf for the next round.
        fs::remove(old);
    }
    // create names --overwrite too.
    makeIndexedTable(old, true);
    // Replacing b.dbf with a table that has no memo field also deletes b.fpt and b.cdx.
    ASSERT_EQ(runCli({"create", old, "--overwrite", "--field", "x:C:3"}, &out, &err), 0) << err;
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b.dbf", "src.dbf"}));
}

TEST(CliTargets, CopiesAndSortsFlagNoStructuralIndexTheyDoNotWrite) {
    TempDir dir;
    const std::string src = dir.file("src.dbf");
    makeIndexedTable(src);
    // c3 is copied in the order of the source's NAME tag.
    const std::vector<std::vector<std::string>> commands{
        {"copy", src, dir.file("c1.dbf")},
        {"copy", src, dir.file("c2.dbf"), "--structure-only"},
        {"copy", src, dir.file("c3.dbf"), "--index", dir.file("src.cdx"), "--tag", "NAME"},
        {"sort", src, dir.file("c4.dbf"), "--key", "NAME"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[2]);
        std::string out, err;
        ASSERT_EQ(runCli(args, &out, &err), 0) << err;
        // No copy or sort writes a .cdx, so each result must have the structural-index flag
        // cleared. A set flag with no index file makes opening warn, as the damaged-index test
        // below shows, and the empty err rules that out.
        EXPECT_EQ(readFile(args[2])[28] & 0x01, 0);
        EXPECT_EQ(runCli({"dump", args[2]}, &out, &err), 0) << err;
        EXPECT_EQ(err, "");
    }
    // The original keeps its flag and its index.
    EXPECT_EQ(readFile(src)[28] & 0x01, 0x01);
}

// ---- a damaged or missing structural index ----

TEST(CliDamagedIndex, TheTableOpensWithoutItWithAWarningAndIndexMakesItAnew) {
    // There are two ways to lose the structural index: zeroing its first 16 bytes, or deleting it.
    // `said` is the phrase the warning must contain for each.
    struct Case {
        std::string name;
        bool remove;  // else the first 16 bytes are zeroed
        std::string said;
    } cases[] = {{"damaged", false, "is damaged"}, {"missing", true, "is missing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory and table.
        TempDir dir;
        const std::string table = dir.file("t.dbf");
        const std::string cdx = dir.file("t.cdx");
        makeIndexedTable(table);
        if (c.remove) {
            fs::remove(cdx);
        } else {
            auto bytes = readFile(cdx);
            std::fill_n(bytes.begin(), 16, 0);
            test::writeFile(cdx, bytes);
        }
        std::string out, err;
        // Every record, a warning naming the file, status 4.
        EXPECT_EQ(runCli({"dump", table}, &out, &err), 4);
        EXPECT_EQ(test::recnos(out), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_NE(err.find(cdx), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // info succeeds with status 0 but still prints the warning naming the .cdx.
        EXPECT_EQ(runCli({"info", table}, &out, &err), 0) << err;
        EXPECT_NE(err.find(cdx), std::string::npos) << err;
        // Copying the table still works without its index.
        EXPECT_EQ(runCli({"copy", table, dir.file("rescued.dbf")}, &out, &err), 0) << err;
        // The check names it.
        EXPECT_EQ(runCli({"check", table}, &out, &err), 4);
        // The report marks the problem as a structural-index one and names the file.
        EXPECT_NE(out.find("\"kind\": \"structural-index\""), std::string::npos) << out;
        EXPECT_NE(out.find(cdx), std::string::npos) << out;
        // The engine tells its callers once, without a refusal.
        {
            XBO_dBHandler handler(table, "", false, true);
            // Opening the table directly gives exactly one warning naming the .cdx, and
            // indexFile(1) is null.
            ASSERT_EQ(handler.openWarnings().size(), 1u);
            EXPECT_NE(handler.openWarnings()[0].find(cdx), std::string::npos);
            EXPECT_EQ(handler.indexFile(1), nullptr);
        }
        {
            // The dataset reports the same single warning through OpenWarnings after Open, and
            // Close clears the list.
            TXbaseDataSet ds;
            ds.SetDatabaseName(dir.path().string());
            ds.SetTableName("t.dbf");
            ds.Open();
            ASSERT_EQ(ds.OpenWarnings().size(), 1u);
            EXPECT_NE(ds.OpenWarnings()[0].find(cdx), std::string::npos);
            ds.Close();
            EXPECT_TRUE(ds.OpenWarnings().empty());
        }
        // A damaged file is replaced only when asked; a missing one is simply made.
        if (!c.remove) {
            EXPECT_EQ(runCli({"index", table, cdx, "--tag", "NAME", "--key", "NAME"}, &out, &err),
                      1);
            EXPECT_NE(err.find("--overwrite"), std::string::npos) << err;
        }
        // With --overwrite, the NAME tag is rebuilt in both cases.
        ASSERT_EQ(runCli({"index", table, cdx, "--tag", "NAME", "--key", "NAME", "--overwrite"},
                         &out, &err),
                  0)
            << err;
        // After the rebuild, dump and both checks pass without a warning, and a seek on the tag
        // finds bronze at record 3.
        EXPECT_EQ(runCli({"dump", table}, &out, &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(runCli({"check", table}, &out, &err), 0) << out;
        EXPECT_EQ(runCli({"check", table, "--index", cdx}, &out, &err), 0) << out;
        EXPECT_EQ(runCli({"seek", table, "--index", cdx, "bronze"}, &out, &err), 0) << err;
        EXPECT_EQ(test::recnos(out), (std::vector<std::string>{"3"}));
    }
}

// ---- tables whose size and header disagree ----

TEST(CliCutShort, AWrongCountOrAPartialRecordIsNamedWithStatusFour) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    test::DbfBuilder b;
    // Each record is 7 bytes: the deletion flag plus NAME's 6.
    b.field("NAME", 'C', 6).record("one").record("two").record("three");
    // In the cut case, 4 bytes take the one-byte end mark and 3 bytes of record 3. That leaves 4
    // of its 7 bytes, so only records 1 and 2 are whole.
    struct Case {
        std::string name;
        std::uint32_t headerCount;
        std::size_t cut;  // bytes taken from the end (the end mark first)
        std::vector<std::string> recnos;
        std::string said;
    } cases[] = {
        {"count too high", 5, 0, {"1", "2", "3"}, "the header counts 5 records, the file holds 3"},
        {"count too low", 2, 0, {"1", "2", "3"}, "the header counts 2 records, the file holds 3"},
        {"cut in a record", 0xFFFFFFFF, 4, {"1", "2"}, "ends in a partial record: 4 of 7 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder rewrites the whole file with each case's count before the cut is applied.
        b.headerRecordCount = c.headerCount;
        b.write(path);
        auto bytes = readFile(path);
        bytes.resize(bytes.size() - c.cut);
        test::writeFile(path, bytes);
        std::string out, err;
        // Every whole record is dumped, with status 4 and a message saying what disagrees.
        EXPECT_EQ(runCli({"dump", path}, &out, &err), 4);
        EXPECT_EQ(test::recnos(out), c.recnos);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // A write corrects the count, but says what it found.
        EXPECT_EQ(runCli({"append", path, "NAME=four"}, &out, &err), 4);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_EQ(runCli({"dump", path}, &out, &err), 0) << err;
        // After the append the file agrees with itself: there is one record more than were whole,
        // and dump returns status 0.
        EXPECT_EQ(test::recnos(out).size(), c.recnos.size() + 1);
    }
}

// ---- messages that name the user's file and say what to do ----

TEST(CliMessages, OddTargetsAndFilesAreNamedWithWhatToDo) {
    TempDir dir;
    const std::string src = dir.file("src.dbf");
    makeIndexedTable(src);
    // A FIFO, a directory and a 0-byte table, used below as targets and sources.
    ASSERT_EQ(mkfifo(dir.file("fifo.dbf").c_str(), 0600), 0);
    fs::create_directory(dir.file("sub"));
    writeText(dir.file("empty.dbf"), "");
    // sub/../src.dbf is the source under another path, and must be recognized as the table itself
    // even with --overwrite. A .txt name gives no index type. A .cdx target without a tag is a
    // usage error with status 2.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"copy", src, dir.file("fifo.dbf")}, 1, dir.file("fifo.dbf") + " is not a regular file"},
        {{"copy", src, dir.file("fifo.dbf"), "--overwrite"}, 1, "is not a regular file"},
        {{"copy", src, src, "--overwrite"}, 1, src + " is the table itself"},
        {{"sort", src, dir.file("sub/../src.dbf"), "--key", "NAME", "--overwrite"},
         1,
         "is the table itself"},
        {{"copy", src, dir.file("sub") + "/"}, 1, dir.file("sub") + "/ is a folder"},
        {{"copy", src, dir.file("sub")}, 1, dir.file("sub") + " is a folder"},
        {{"index", src, dir.file("src.txt"), "--key", "NAME"}, 1, "the extension names the index"},
        {{"dump", src, "--index", dir.file("src.txt")}, 1, "the extension names the index"},
        {{"index", src, dir.file("x.cdx"), "--key", "NAME"}, 2, "--tag NAME is needed"},
        {{"dump", dir.file("empty.dbf")}, 1, dir.file("empty.dbf") + " is empty (0 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::string out, err;
        EXPECT_EQ(runCli(c.args, &out, &err), c.status);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    // No failing command left a file behind, and sub stayed empty.
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{"empty.dbf", "fifo.dbf", "src.cdx", "src.dbf", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir.file("sub")));

    // Another program holding the table exclusively.
    const int fd = ::open(src.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // While this process holds an exclusive flock on the table, the dump must fail with status 1.
    // Its message names the file and says that another program has it open.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string out, err;
    EXPECT_EQ(runCli({"dump", src}, &out, &err), 1);
    EXPECT_NE(err.find("Access denied to file " + src), std::string::npos) << err;
    EXPECT_NE(err.find("another program has it open"), std::string::npos) << err;
    ::close(fd);
}

// ---- values stored otherwise than written ----

TEST(CliValues, BlanksStayBlankAndChangedValuesWarn) {
    TempDir dir;
    const std::string path = dir.file("v.dbf");
    std::string out, err;
    // Each record is 1 + 4 + 6 + 1 + 8 = 20 bytes.
    ASSERT_EQ(runCli({"create", path, "--kind", "dbase3", "--field", "name:C:4", "--field",
                      "qty:N:6:2", "--field", "ok:L", "--field", "born:D"},
                     &out, &err),
              0);
    ASSERT_EQ(runCli({"append", path, "name=a"}, &out, &err), 0) << err;
    ASSERT_EQ(runCli({"append", path, "name=b", "qty=1", "ok=T"}, &out, &err), 0) << err;
    // The empty assignments blank qty, ok and born in record 2; record 1 never had them set.
    ASSERT_EQ(runCli({"put", path, "2", "qty=", "ok=", "born="}, &out, &err), 0) << err;
    // Stored blank, as another program reads them.
    const auto bytes = readFile(path);
    const std::size_t header = bytes[8] | (bytes[9] << 8);
    // Past the flag and NAME (5 bytes), the remaining 15 bytes of each record, holding qty, ok and
    // born, must all be blanks.
    for (std::size_t rec = 0; rec < 2; ++rec)
        EXPECT_EQ(std::string(bytes.begin() + header + rec * 20 + 5,
                              bytes.begin() + header + rec * 20 + 20),
                  std::string(15, ' '))
            << "record " << rec + 1;
    // A put that stores a value other than the one written still succeeds, but warns with status
    // 4. `stored` is looked for in record 1's 20 bytes. For example, -0.001 rounds to -0.00 and
    // sits right-aligned in 6 bytes as " -0.00".
    struct Case {
        std::string assignment;
        std::string said;
        std::string stored;
    } cases[] = {
        {"qty=123.456", "the value of QTY is rounded to 123.46", "123.46"},
        {"qty=-0.001", "the value of QTY is rounded to -0.00", " -0.00"},
        {"name=abcdef", "the value of NAME is cut to 4 bytes", "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        EXPECT_EQ(runCli({"put", path, "1", c.assignment}, &out, &err), 4);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        const auto now = readFile(path);
        const std::string record(now.begin() + header, now.begin() + header + 20);
        EXPECT_NE(record.find(c.stored), std::string::npos) << record;
    }
    // A value that fits exactly gives status 0 and no warning.
    EXPECT_EQ(runCli({"put", path, "1", "qty=12.5"}, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
}

TEST(MemoValues, ADBaseIIIMemoRefusesTheByteThatWouldEndIt) {
    TempDir dir;
    // The same steps run for both table kinds, each in its own file.
    for (const char* kind : {"dbase3", "foxpro"}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.file(std::string(kind) + ".dbf");
        std::string out, err;
        ASSERT_EQ(runCli({"create", path, "--kind", kind, "--field", "m:M"}, &out, &err), 0);
        ASSERT_EQ(runCli({"append", path, "m=before"}, &out, &err), 0) << err;
        // The text carries a 0x1A byte between its two words.
        const std::string text = "head\x1Atail";
        const bool dBase3 = std::string(kind) == "dbase3";
        // dBase III refuses it with status 1 and names the byte; FoxPro accepts it.
        EXPECT_EQ(runCli({"put", path, "1", "m=" + text}, &out, &err), dBase3 ? 1 : 0) << err;
        if (dBase3) {
            EXPECT_NE(err.find("0x1A"), std::string::npos) << err;
        }
        // Reopening through the engine shows what was stored: dBase III kept "before", FoxPro
        // holds the whole text.
        XBO_dBHandler table(path, "", true, false);
        table.xbGetRec(1);
        EXPECT_EQ(table.xbStringGetN(1), dBase3 ? "before" : text);
        if (dBase3) {
            // The engine's own put raises the same refusal and leaves the field unchanged.
            EXPECT_EQ(test::messageOf([&] { table.xbStringPutN(1, text); }),
                      "Invalid Memo value for field M");
            EXPECT_EQ(table.xbStringGetN(1), "before");
        } else {
            // For FoxPro, the text survives a write and a reread with the byte intact.
            table.xbStringPutN(1, text);
            table.xbPutRec(1);
            table.xbGetRec(1);
            EXPECT_EQ(table.xbStringGetN(1), text);
        }
    }
}

}  // namespace
}  // namespace voltari
