// The swap of whole-table operations: intent files as outside input (hostile ones refused, a
// read-only open never renames), scratch names tied to their table, leftovers removed by the
// next exclusive open, the interrupt list, long intents read whole and renames checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/globals.h"
#include "storage/system.h"
#include "table/handler.h"
#include "table/swap_intent.h"
#include "test_support.h"

namespace fs = std::filesystem;
using voltari::test::DbfBuilder;
using voltari::test::messageOf;
using voltari::test::readFile;
using voltari::test::TempDir;
using voltari::test::writeText;

namespace voltari {
namespace {

// A one-field table whose only record holds `who`.
DbfBuilder table(const std::string& who) {
    DbfBuilder b;
    b.field("NAME", 'C', 10);
    b.record(who);
    return b;
}

// Reads record 1 and strips the trailing blanks of the 10-character field, so "old       " becomes
// "old".
std::string nameOf(XBO_dBHandler& t) {
    t.xbGetRec(1);
    std::string name = t.xbStringGet("NAME");
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Sorted, so comparisons do not depend on the order of the directory listing.
std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Judging by the cases, a scratch name is the table's file name followed by ".~", a lowercase
// stem, an optional "_" with digits, and a table, memo or index extension in either case. Another
// table's prefix, an empty or uppercase stem, a bare "_", a further suffix or a longer prefix all
// fail.
TEST(ScratchNames, TiedToTheirTableAndNothingElse) {
    struct Case {
        std::string name;
        bool scratch;
    };
    const Case cases[] = {
        {"p.dbf.~hzb1k2q.dbf", true},
        {"p.dbf.~hzb1k2q.fpt", true},
        {"p.dbf.~hzb1k2q.DBT", true},
        {"p.dbf.~hzb1k2q_12.ntx", true},
        {"p.dbf.~hzb1k2q_1.CDX", true},
        {"p.dbf.~hzb1k2q.txt", false},
        {"p.dbf.~.dbf", false},
        {"p.dbf.~HZB.dbf", false},
        {"p.dbf.~hzb_.ntx", false},
        {"q.dbf.~hzb1k2q.dbf", false},
        {"p.dbf", false},
        {"hzb1k2q.dbf", false},
        {"p.dbf.~hzb1k2q.dbf.x", false},
        {"xp.dbf.~hzb1k2q.dbf", false},
    };
    // Candidates are bare file names; the table path supplies only the name they must start with.
    for (const Case& c : cases) EXPECT_EQ(isScratchNameOf("/d/p.dbf", c.name), c.scratch) << c.name;

    TempDir dir;
    const ScratchNames names(dir.file("p.dbf"));
    EXPECT_TRUE(isScratchNameOf(dir.file("p.dbf"), fs::path(names.table()).filename().string()));
    EXPECT_EQ(fs::path(names.table()).parent_path(), dir.path());
    EXPECT_EQ(fs::path(names.memo(".fpt")).extension(), ".fpt");
    // An index's scratch file lies beside it, wherever that is.
    const std::string index = names.index("/elsewhere/idx/name.ntx", 3);
    EXPECT_EQ(fs::path(index).parent_path(), "/elsewhere/idx");
    EXPECT_TRUE(isScratchNameOf(dir.file("p.dbf"), fs::path(index).filename().string()));
}

// a and b are registered, then b is forgotten before the removal, so only a is deleted. Forgetting
// a afterwards must not bring anything back.
TEST(ScratchNames, InterruptListRemovesOnlyWhatIsStillRegistered) {
    TempDir dir;
    writeText(dir.file("a"), "a");
    writeText(dir.file("b"), "b");
    registerScratchFile(dir.file("a"));
    registerScratchFile(dir.file("b"));
    forgetScratchFile(dir.file("b"));
    removeScratchFilesNow();
    forgetScratchFile(dir.file("a"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"b"});
}

// Shared and read-only opens leave leftovers in place, where leftoverScratchFiles still lists
// them. An exclusive open then removes only this table's scratch files and leaves q's scratch file
// and notes.txt.
TEST(ScratchNames, LeftoversGoWithTheNextExclusiveOpenOnly) {
    TempDir dir;
    table("old").write(dir.file("p.dbf"));
    writeText(dir.file("p.dbf.~abc.dbf"), "left by a kill");
    writeText(dir.file("p.dbf.~abc.dbt"), "left by a kill");
    writeText(dir.file("q.dbf.~abc.dbf"), "another table's");
    writeText(dir.file("notes.txt"), "the user's");
    {
        // In these constructor calls the third argument asks for writing and the fourth for a
        // shared open.
        XBO_dBHandler shared(dir.file("p.dbf"), "", true, true);
        XBO_dBHandler readOnly(dir.file("p.dbf"), "", false, true);
    }
    EXPECT_EQ(leftoverScratchFiles(dir.file("p.dbf"), {}, false),
              (std::vector<std::string>{dir.file("p.dbf.~abc.dbf"), dir.file("p.dbf.~abc.dbt")}));
    { XBO_dBHandler exclusive(dir.file("p.dbf"), "", true, false); }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"notes.txt", "p.dbf", "q.dbf.~abc.dbf"}));
}

// ---- intent files ----

struct Hostile {
    std::string name;
    std::string intent;
    std::string found;  // part of the warning
};

TEST(SwapIntent, HostileIntentFilesRenameNothingAndOpenReadOnly) {
    // Only root can chown a file to another owner, which the extra case needs.
    const bool root = ::geteuid() == 0;
    std::vector<Hostile> cases = {
        {"another table onto the table", "move\tother.dbf\tp.dbf\nend\n",
         "no scratch file of this table"},
        {"a text onto the intent file", "move\tnotes.txt\tp.dbf.swap\nend\n",
         "no scratch file of this table"},
        {"a linked scratch source", "move\tp.dbf.~lnk.dbf\tp.dbf\nend\n", "is a link"},
        {"a scratch file onto another file", "move\tp.dbf.~abc.dbf\tother.dbf\nend\n",
         "no file of this table"},
        {"a scratch file of another kind", "move\tp.dbf.~abc.ntx\tp.dbf\nend\n", "of another kind"},
        {"from another folder", "move\t/tmp/p.dbf.~abc.dbf\tp.dbf\nend\n", "another folder"},
        {"a relative path", "move\tsub/p.dbf.~abc.dbf\tp.dbf\nend\n", "never writes"},
        {"two files onto one", "move\tp.dbf.~abc.dbf\tp.dbf\nmove\tp.dbf.~abd.dbf\tp.dbf\nend\n",
         "two files onto"},
        {"a line of another kind", "delete\tp.dbf\nend\n", "never writes"},
        {"text after the end", "move\tp.dbf.~abc.dbf\tp.dbf\nend\nmove\tx\ty\n", "follows"},
        {"an oversized file", "move\tp.dbf.~abc.dbf\tp.dbf\n" + std::string(2 << 20, '#'),
         "more than this program"},
    };
    if (root)
        cases.push_back({"a scratch file of another user", "move\tp.dbf.~frn.dbf\tp.dbf\nend\n",
                         "belongs to another user"});
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        table("old").write(dir.file("p.dbf"));
        table("other").write(dir.file("other.dbf"));
        table("new").write(dir.file("p.dbf.~abc.dbf"));
        table("new").write(dir.file("p.dbf.~abd.dbf"));
        table("new").write(dir.file("p.dbf.~abc.ntx"));
        table("foreign").write(dir.file("p.dbf.~frn.dbf"));
        if (root) {
            ASSERT_EQ(::chown(dir.file("p.dbf.~frn.dbf").c_str(), 4242, 4242), 0);
        }
        // A file named like a scratch file of p.dbf that is in fact a symlink to other.dbf.
        fs::create_symlink(dir.file("other.dbf"), dir.file("p.dbf.~lnk.dbf"));
        writeText(dir.file("notes.txt"), "the user's notes");
        writeText(dir.file("p.dbf.swap"), c.intent);
        const std::vector<std::string> before = namesIn(dir);
        const auto tableBefore = readFile(dir.file("p.dbf"));

        // Both the shared and the exclusive open end read-only. Each gives one warning that names
        // the problem, says read-only and tells the user to remove the intent file. Both still
        // read the old table.
        for (bool exclusive : {false, true}) {
            XBO_dBHandler t(dir.file("p.dbf"), "", true, !exclusive);
            EXPECT_FALSE(t.isReadWrite());
            ASSERT_EQ(t.openWarnings().size(), 1u);
            EXPECT_NE(t.openWarnings()[0].find(c.found), std::string::npos) << t.openWarnings()[0];
            EXPECT_NE(t.openWarnings()[0].find("read-only"), std::string::npos);
            EXPECT_NE(t.openWarnings()[0].find("remove " + dir.file("p.dbf.swap")),
                      std::string::npos);
            EXPECT_EQ(nameOf(t), "old");
        }
        // Nothing was renamed, created or removed. The table's bytes are unchanged, and notes.txt
        // still holds its 16 bytes.
        EXPECT_EQ(namesIn(dir), before);
        EXPECT_EQ(readFile(dir.file("p.dbf")), tableBefore);
        EXPECT_EQ(readFile(dir.file("notes.txt")).size(), 16u);
    }
}

TEST(SwapIntent, PendingSwapIsFinishedOnlyByAnOpenForWriting) {
    TempDir dir;
    table("old").write(dir.file("p.dbf"));
    table("new").write(dir.file("p.dbf.~abc.dbf"));
    writeText(dir.file("p.dbf.swap"), "move\tp.dbf.~abc.dbf\tp.dbf\nend\n");
    {
        // A read-only open leaves the pending swap alone and asks for an open for writing.
        XBO_dBHandler t(dir.file("p.dbf"), "", false, true);
        ASSERT_EQ(t.openWarnings().size(), 1u);
        EXPECT_NE(t.openWarnings()[0].find("Open it for writing"), std::string::npos);
        EXPECT_EQ(nameOf(t), "old");
    }
    EXPECT_TRUE(fs::exists(dir.file("p.dbf.swap")));
    {
        // A shared open for writing finishes the swap. Afterwards only p.dbf remains: the scratch
        // file was renamed onto it and the intent file removed.
        XBO_dBHandler t(dir.file("p.dbf"), "", true, true);
        EXPECT_TRUE(t.openWarnings().empty());
        EXPECT_TRUE(t.isReadWrite());
        EXPECT_EQ(nameOf(t), "new");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"p.dbf"});

    // Another program holds the table: the swap waits for it, the open is read-only.
    table("new").write(dir.file("p.dbf.~abd.dbf"));
    writeText(dir.file("p.dbf.swap"), "move\tp.dbf.~abd.dbf\tp.dbf\nend\n");
    // A helper process that locks the table. Waiting for its "locked" line makes sure the lock is
    // held before the open below.
    voltari::test::ChildProcess holder(
        {voltari::test::helperPath("lock_holder"), dir.file("p.dbf"), "default", "record", "1"});
    ASSERT_EQ(holder.readLine(), "locked");
    {
        XBO_dBHandler t(dir.file("p.dbf"), "", true, true);
        // The swap cannot be finished while the lock is held, so the open falls back to read-only
        // and the intent file stays.
        EXPECT_FALSE(t.isReadWrite());
        ASSERT_EQ(t.openWarnings().size(), 1u);
        EXPECT_NE(t.openWarnings()[0].find("another program"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(dir.file("p.dbf.swap")));
    // Closes the helper's stdin and waits for it to exit.
    holder.finish();
}

TEST(SwapIntent, CutShortIntentIsDroppedAndTheOldTableStays) {
    // What a kill while the intent was written leaves: no rename has happened yet.
    TempDir dir;
    table("old").write(dir.file("p.dbf"));
    table("new").write(dir.file("p.dbf.~abc.dbf"));
    // The intent ends in the middle of a line and has no end line. The exclusive open drops it
    // without a warning and removes it together with the scratch file.
    writeText(dir.file("p.dbf.swap"), "move\tp.dbf.~abc.dbf\tp.db");
    {
        XBO_dBHandler t(dir.file("p.dbf"), "", true, false);
        EXPECT_TRUE(t.openWarnings().empty());
        EXPECT_EQ(nameOf(t), "old");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"p.dbf"});
}

// Renames that report success but move nothing.
class LyingRename : public SystemIo {
  public:
    // Reports success without moving anything.
    bool renameFile(const std::string&, const std::string&) override { return true; }
};

TEST(SwapIntent, RenamesThatDidNotHappenFailLoudly) {
    TempDir dir;
    DbfBuilder b;
    b.field("NAME", 'C', 10);
    b.record("kept").record("gone", true);
    b.write(dir.file("p.dbf"));
    XBO_dBHandler t(dir.file("p.dbf"), "", true, false);
    LyingRename io;
    // While `seam` lives, the table's renames go through `io`.
    ScopedSystemIo seam(io);
    const std::string message = messageOf([&] { t.xbPack(); });
    // rfind at position 0 tests that the message starts with the rename error naming a scratch
    // file of p.dbf.
    EXPECT_EQ(message.rfind("Error on Rename of file " + dir.file("p.dbf.~"), 0), 0) << message;
}

TEST(SwapIntent, LongIntentOfManyIndexesIsReadWhole) {
    // A long name and 18 index files make an intent of more than 4 KB.
    TempDir dir;
    // Each index name is 225 'i's, a number and ".ntx", about 230 bytes. Eighteen of them come to
    // more than 4096 bytes before the folder path is even counted.
    const std::string stem(100, 'n');
    const std::string path = dir.file(stem + ".dbf");
    DbfBuilder b;
    b.field("NAME", 'C', 10);
    // Records 0, 4, 8, 12 and 16 are deleted, so 15 of the 20 remain after the pack.
    for (int i = 0; i < 20; ++i) b.record("r" + std::to_string(i), i % 4 == 0);
    b.write(path);
    {
        XBO_dBHandler t(path, "", true, false);
        for (int i = 0; i < 18; ++i) {
            const std::string index = dir.file(std::string(225, 'i') + std::to_string(i) + ".ntx");
            t.xbIndexTo(index, "", "NAME", "", XBsetIndexUnique::Duplicates,
                        XBsetSortStatus::Ascending);
            t.xbIndexRoute(index);
        }
        t.xbPack();
        EXPECT_EQ(t.recordCount(), 15);
    }
    // A fresh read-only open checks that the packed table on disk is the one with 15 records.
    XBO_dBHandler back(path, "", false, true);
    EXPECT_EQ(back.recordCount(), 15);
    // After the pack no scratch file and no .swap intent file of the table remains.
    for (const std::string& name : namesIn(dir))
        EXPECT_FALSE(isScratchNameOf(path, name) || name.ends_with(".swap")) << name;
}

}  // namespace
}  // namespace voltari
