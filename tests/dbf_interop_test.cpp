// Tables written by this engine read back identically in Debian's independent xBase readers.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/dbf_table.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

// Prints the header's count and the deleted count, then NAME|AMOUNT|BORN|ACTIVE per record.
const char* kDbfreadScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True)
print(t.header.numrecords, len(t.deleted))
for r in t:
    print(f"{r['NAME']}|{r['AMOUNT']}|{r['BORN']}|{r['ACTIVE']}")
)";

// The dbf-package counterpart prints only the record count, then each record with its deletion
// state as a fifth column; NAME is right-stripped so the padding to 12 characters does not appear
// in the expected lines.
const char* kDbfScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(len(t))
for r in t:
    print(f"{r.name.rstrip()}|{r.amount}|{r.born}|{r.active}|{dbf.is_deleted(r)}")
t.close()
)";

// One record of the NAME C12, AMOUNT N8.2, BORN D8, ACTIVE L1 table.
std::string row(char flag, const std::string& name, const std::string& amount,
                const std::string& born, char active) {
    // Builds the 30-byte record 1 + 12 + 8 + 8 + 1: flag, name left-aligned and space-padded,
    // amount right-aligned, BORN as YYYYMMDD or eight spaces, then the logical byte; name and
    // amount must fit in 12 and 8 characters.
    std::string r(1, flag);
    r += name + std::string(12 - name.size(), ' ');
    r += std::string(8 - amount.size(), ' ') + amount;
    r += born.empty() ? std::string(8, ' ') : born;
    r += active;
    return r;
}

// Copies a full record image, deletion flag included, into the table's record buffer; the length
// check stops a test whose text disagrees with the field layout.
void writeRecord(XBO_dBaseDBF& t, const std::string& text) {
    ASSERT_EQ(text.size(), t.recordLength());
    std::memcpy(t.recordArea().data(), text.data(), text.size());
}

class DbfInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        DbfBuilder b;
        b.field("NAME", 'C', 12)
            .field("AMOUNT", 'N', 8, 2)
            .field("BORN", 'D', 8)
            .field("ACTIVE", 'L', 1);
        // The builder takes record text without the flag byte, hence substr(1); Boris is passed as
        // deleted.
        b.record(row(' ', "Anna", "12.50", "19800131", 'T').substr(1));
        b.record(row(' ', "Boris", "-3.00", "20011224", 'F').substr(1), true);
        path_ = dir_.file("interop.dbf");
        b.write(path_);
        // Opened with write access and sharing (third and fourth arguments), so the updates below
        // land in the same file the scripts then read.
        XBO_dBaseDBF t(path_, "", true, true);
        // The record is read first so that the put below replaces record 2, Boris, whose stored
        // flag marks it deleted; the new text carries a blank flag.
        t.xbGetRec(2);
        writeRecord(t, row(' ', "Boris Jr.", "4.25", "20011225", 'F'));  // rewritten, recalled
        t.xbPutRec(2);
        // Chloe's logical byte is '?', which both readers report as None.
        writeRecord(t, row(' ', "Chloe", "100.00", "19991231", '?'));
        t.xbAppend();
        // A put with record number 0 appends, so Dmitri becomes record 4; its empty BORN is eight
        // spaces, read back as None.
        writeRecord(t, row('*', "Dmitri", "0.00", "", 'T'));
        t.xbPutRec(0);
        EXPECT_EQ(t.recordCount(), 4);
    }
    TempDir dir_;
    std::string path_;
};

// The first line of dbfread's output is the header count 4 and zero deleted records, which shows
// that the recalled Boris and the appended Dmitri are both live.
TEST_F(DbfInterop, DbfreadReadsWhatWeWrote) {
    if (!test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    std::string out, err;
    ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-c", kDbfreadScript, path_}, &out, &err), 0)
        << err;
    EXPECT_EQ(out,
              "4 0\n"
              "Anna|12.5|1980-01-31|True\n"
              "Boris Jr.|4.25|2001-12-25|False\n"
              "Chloe|100.0|1999-12-31|None\n"
              "Dmitri|0.0|None|True\n");
}

TEST_F(DbfInterop, PythonDbfReadsWhatWeWrote) {
    if (!test::pythonHasModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
    std::string out, err;
    ASSERT_EQ(
        test::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", kDbfScript, path_}, &out, &err),
        0)
        << err;
    // An appended record is never deleted, so Dmitri is live although its text began with "*".
    EXPECT_EQ(out,
              "4\n"
              "Anna|12.5|1980-01-31|True|False\n"
              "Boris Jr.|4.25|2001-12-25|False|False\n"
              "Chloe|100.0|1999-12-31|None|False\n"
              "Dmitri|0.0|None|True|False\n");
}

}  // namespace
}  // namespace voltari
