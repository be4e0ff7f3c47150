// Writes that fail leave the files as they were: every write of an append, a put and a memo
// save is made to fail in turn underneath the real classes (a short write, a full disk, a
// refused lock), and afterwards the header's count matches the file, every record and memo
// that was there reads as before, and the failure is the engine's own message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dbf_build.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/system.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

enum class Fault { ShortWrite, NoSpace, RefusedLock };

const char* nameOf(Fault f) {
    switch (f) {
        case Fault::ShortWrite:
            return "short write";
        case Fault::NoSpace:
            return "no space";
        case Fault::RefusedLock:
            return "refused lock";
    }
    return "";
}

// Fails the armed write (or lock) number `at`, counted from arming; every other call goes
// through to the real files.
class FailingIo : public SystemIo {
  public:
    void arm(Fault fault, int at) {
        fault_ = fault;
        at_ = at;
        writes_ = locks_ = 0;
        fired_ = false;
    }
    void disarm() { at_ = -1; }
    bool fired() const { return fired_; }

    std::int64_t writeAt(int fd, const void* buffer, std::size_t count,
                         std::int64_t offset) override {
        if (at_ >= 0 && fault_ != Fault::RefusedLock && writes_++ == at_) {
            fired_ = true;
            if (fault_ == Fault::NoSpace) return -1;
            // Part of the bytes reach the file before the disk fills up.
            const std::size_t part = count / 2;
            if (part > 0) SystemIo::writeAt(fd, buffer, part, offset);
            return -1;
        }
        return SystemIo::writeAt(fd, buffer, count, offset);
    }
    LockResult lockRange(int fd, std::int64_t offset, std::int64_t length,
                         bool writeLock) override {
        if (at_ >= 0 && fault_ == Fault::RefusedLock && locks_++ == at_) {
            fired_ = true;
            return LockResult::Refused;
        }
        return SystemIo::lockRange(fd, offset, length, writeLock);
    }

  private:
    Fault fault_ = Fault::NoSpace;
    int at_ = -1;
    int writes_ = 0;
    int locks_ = 0;
    bool fired_ = false;
};

std::vector<std::uint8_t> emptyDBase4Memo() {
    std::vector<std::uint8_t> b(512, 0);
    putLE32(b.data(), 1);
    std::memcpy(&b[8], "T", 1);
    b[18] = 2;
    b[19] = 1;
    putLE16(&b[20], 512);
    return b;
}

const std::vector<std::string> kNames = {"Alice", "Bob", "Carol"};

std::string memoOf(std::size_t i) {
    return std::string(300 + 200 * i, static_cast<char>('a' + i));
}

// A dBase IV table with a memo per record, written by the engine itself.
void makeTable(const std::string& path) {
    DbfBuilder b;
    b.version = 0x8B;
    b.field("NAME", 'C', 10).field("NOTES", 'M', 10);
    b.write(path);
    test::writeFile(std::filesystem::path(path).replace_extension(".dbt").string(),
                    emptyDBase4Memo());
    XBO_dBaseFld t(path, "", true, false);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        t.xbBlank();
        t.xbStringPut("NAME", kNames[i]);
        const std::string memo = memoOf(i);
        std::int64_t size = static_cast<std::int64_t>(memo.size());
        t.xbMemoSave("NOTES", reinterpret_cast<const std::uint8_t*>(memo.data()), size);
        t.xbAppend();
    }
}

std::string memoText(XBO_dBaseFld& t) {
    std::int64_t size = t.xbMemoSize("NOTES");
    std::string text(static_cast<std::size_t>(size), '\0');
    t.xbMemoLoad("NOTES", reinterpret_cast<std::uint8_t*>(text.data()), size);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

void saveMemo(XBO_dBaseFld& t, const std::string& text) {
    std::int64_t size = static_cast<std::int64_t>(text.size());
    t.xbMemoSave("NOTES", reinterpret_cast<const std::uint8_t*>(text.data()), size);
}

// The records as names and memo texts.
struct Records {
    std::vector<std::string> names, memos;
};

Records originalRecords() {
    Records r{kNames, {}};
    for (std::size_t i = 0; i < kNames.size(); ++i) r.memos.push_back(memoOf(i));
    return r;
}

struct Operation {
    const char* name;
    std::function<void(XBO_dBaseFld&)> run;
    // The records after the operation succeeded.
    std::function<void(Records&)> done;
};

const Operation kOperations[] = {
    {"append",
     [](XBO_dBaseFld& t) {
         t.xbBlank();
         t.xbStringPut("NAME", "Dave");
         t.xbAppend();
     },
     [](Records& r) {
         r.names.push_back("Dave");
         r.memos.push_back("");
     }},
    {"put",
     [](XBO_dBaseFld& t) {
         t.xbGetRec(2);
         t.xbStringPut("NAME", "Robert");
         t.xbPutRec(2);
     },
     [](Records& r) { r.names[1] = "Robert"; }},
    {"memo save and put",
     [](XBO_dBaseFld& t) {
         t.xbGetRec(2);
         saveMemo(t, std::string(1500, 'z'));
         t.xbPutRec(2);
     },
     [](Records& r) { r.memos[1] = std::string(1500, 'z'); }},
    {"memo save and append",
     [](XBO_dBaseFld& t) {
         t.xbBlank();
         t.xbStringPut("NAME", "Dave");
         saveMemo(t, std::string(700, 'd'));
         t.xbAppend();
     },
     [](Records& r) {
         r.names.push_back("Dave");
         r.memos.push_back(std::string(700, 'd'));
     }},
};

TEST(FailedWrites, LeaveTheFilesAsTheyWere) {
    TempDir dir;
    const std::string original = dir.file("orig.dbf");
    makeTable(original);
    const std::string path = dir.file("t.dbf");
    const std::string memoPath = dir.file("t.dbt");

    auto& retry = lockRetrySettings();
    const auto savedRetry = retry;
    retry.XBwrdAccessMiliSeconds = 1;
    retry.XBwrdAccessMSecDelay = 1;

    FailingIo io;
    ScopedSystemIo seam(io);
    // Exclusive tables keep their count in memory; shared ones take locks.
    for (bool shared : {false, true})
        for (const Operation& op : kOperations) {
            for (Fault fault : {Fault::ShortWrite, Fault::NoSpace, Fault::RefusedLock}) {
                for (int at = 0;; ++at) {
                    SCOPED_TRACE(std::string(op.name) + (shared ? ", shared, " : ", exclusive, ") +
                                 nameOf(fault) + " at call " + std::to_string(at));
                    std::filesystem::copy_file(original, path,
                                               std::filesystem::copy_options::overwrite_existing);
                    std::filesystem::copy_file(dir.file("orig.dbt"), memoPath,
                                               std::filesystem::copy_options::overwrite_existing);
                    std::string message;
                    {
                        XBO_dBaseFld t(path, "", true, shared);
                        io.arm(fault, at);
                        try {
                            op.run(t);
                        } catch (const EXbaseError& e) {
                            message = e.what();
                        }
                        io.disarm();
                    }
                    if (!io.fired()) {
                        EXPECT_EQ(message, "") << "nothing failed, so nothing is reported";
                        if (fault != Fault::RefusedLock) {
                            EXPECT_GT(at, 0) << "the operation writes";
                        }
                        break;
                    }
                    // A write that failed inside the operation without failing it (releasing the
                    // blocks of a memo no record points at) leaves the operation done.
                    Records expected = originalRecords();
                    if (message.empty()) {
                        op.done(expected);
                    } else if (fault == Fault::RefusedLock) {
                        EXPECT_TRUE(message == "Can not Lock file " + path ||
                                    message == "Can not Lock file " + memoPath)
                            << message;
                    } else {
                        EXPECT_TRUE(message == "Error writing to " + path ||
                                    message == "Error writing to " + memoPath)
                            << message;
                    }

                    const auto bytes = test::readFile(path);
                    XBO_dBaseFld t(path, "", false, false);
                    const std::int64_t fromSize =
                        (static_cast<std::int64_t>(bytes.size()) - t.headerLength()) /
                        t.recordLength();
                    EXPECT_EQ(getLE32(&bytes[4]), fromSize) << "header count and file size agree";
                    ASSERT_EQ(fromSize, static_cast<std::int64_t>(expected.names.size()));
                    for (std::size_t i = 0; i < expected.names.size(); ++i) {
                        t.xbGetRec(static_cast<std::int64_t>(i + 1));
                        EXPECT_EQ(t.xbStringGet("NAME"), expected.names[i]) << "record " << i + 1;
                        std::string memo;
                        try {
                            memo = memoText(t);
                        } catch (const EXbaseError& e) {
                            memo = e.what();
                        }
                        EXPECT_EQ(memo, expected.memos[i]) << "memo of record " << i + 1;
                    }
                }
            }
        }
    retry = savedRetry;
}

// A memo saved and then given up (a cancelled edit) leaves its blocks free again and the
// record pointing at its old memo; one saved and written frees the old blocks instead.
TEST(MemoChanges, CancelReleasesTheNewBlocksCommitTheOld) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    makeTable(path);
    XBO_dBaseFld t(path, "", true, true);
    t.xbGetRec(1);
    const std::string before(t.fieldBytes(2));
    saveMemo(t, std::string(2000, 'n'));
    const std::int64_t moved = static_cast<std::int64_t>(t.xbNumberGet("NOTES"));
    t.xbMemoCancel();
    EXPECT_EQ(std::string(t.fieldBytes(2)), before) << "the old block number is back";
    EXPECT_EQ(memoText(t), memoOf(0));

    // The released blocks are the first free ones again.
    saveMemo(t, std::string(2000, 'm'));
    EXPECT_EQ(static_cast<std::int64_t>(t.xbNumberGet("NOTES")), moved);
    // Saved twice before the write: the first new memo is let go at once.
    saveMemo(t, std::string(2100, 'k'));
    t.xbPutRec(1);
    t.xbGetRec(1);
    EXPECT_EQ(memoText(t), std::string(2100, 'k'));
    t.xbGetRec(2);
    EXPECT_EQ(memoText(t), memoOf(1));
    t.xbGetRec(3);
    EXPECT_EQ(memoText(t), memoOf(2));

    // Reading another record gives up the unwritten memo as a cancel does.
    t.xbGetRec(2);
    saveMemo(t, std::string(100, 'x'));
    t.xbGetRec(3);
    t.xbGetRec(2);
    EXPECT_EQ(memoText(t), memoOf(1));
}

// Raises a non-engine exception from every write once armed, as an allocation failure or a
// library below would.
class ThrowingIo : public SystemIo {
  public:
    bool armed = false;
    std::int64_t writeAt(int fd, const void* buffer, std::size_t count,
                         std::int64_t offset) override {
        if (armed) throw std::runtime_error("not the engine's");
        return SystemIo::writeAt(fd, buffer, count, offset);
    }
};

TEST(Destructors, SwallowEveryException) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    makeTable(path);
    ThrowingIo io;
    ScopedSystemIo seam(io);
    {
        XBO_dBaseFld t(path, "", true, true);
        ASSERT_TRUE(t.xbFLock());  // holds the header rewrite back to the end
        t.xbBlank();
        t.xbStringPut("NAME", "Dave");
        t.xbAppend();
        io.armed = true;
    }  // the header rewrite of the destructor fails
    {
        io.armed = false;
        XBO_DBFBuild builder(dir.file("new.dbf"));
        builder.InsertField("NAME", 'C', 10, 0);
        io.armed = true;
    }  // so does writing the new table
    io.armed = false;
    XBO_dBaseFld t(path, "", false, false);
    EXPECT_EQ(t.recordCount(), 4);
}

}  // namespace
}  // namespace voltari
