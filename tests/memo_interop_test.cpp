// Memo files exchanged with Debian's independent xBase readers and writers: what we write
// reads back in python3-dbfread and python3-dbf, and what python3-dbf writes reads here.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/memo.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::DbfBuilder;
using test::TempDir;

// The same deterministic texts on both sides of the exchange.
std::string textOf(std::size_t n, unsigned seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
    return s;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Kind {
    const char* name;
    std::uint8_t version;
    const char* memoFile;
    std::size_t blockSize;
    std::size_t lead;           // bytes before the text in its first block
    std::size_t tail;           // end mark after the text
    const char* pythonDbfType;  // nullptr: python3-dbf cannot write this kind
};

const Kind kKinds[] = {
    {"dBase3", 0x83, "t.dbt", 512, 0, 2, "db3"},
    {"dBase4", 0x8B, "t.dbt", 512, 8, 0, nullptr},
    {"FoxPro", 0xF5, "t.fpt", 64, 8, 0, "fp"},
};

std::vector<std::uint8_t> emptyMemoFile(const Kind& k) {
    std::vector<std::uint8_t> b(512, 0);
    if (k.version == 0xF5) {
        putBE32(b.data(), 512 / 64);
        b[7] = 64;
    } else {
        putLE32(b.data(), 1);
        std::memcpy(&b[8], "T", 1);
        if (k.version == 0x8B) {
            b.resize(24);
            b[18] = 2;
            b[19] = 1;
            putLE16(&b[20], 512);
        }
    }
    return b;
}

// The memos of the exchange: one byte, exactly one block, many blocks, and two memos whose
// texts were rewritten, one longer (it moves) and one shorter (it stays).
struct Exchange {
    std::vector<std::string> first;  // what is written first
    std::vector<std::string> last;   // what each memo holds in the end
};

Exchange exchangeFor(const Kind& k) {
    const std::size_t oneBlock = k.blockSize - k.lead - k.tail;
    Exchange e;
    e.first = {"x", textOf(oneBlock, 1), textOf(5 * k.blockSize + 3, 2), textOf(40, 3),
               textOf(3 * k.blockSize, 4)};
    e.last = e.first;
    e.last[3] = textOf(4 * k.blockSize + 11, 5);  // longer
    e.last[4] = textOf(20, 6);                    // shorter
    return e;
}

// Writes the exchange's memos with our memo object and a table pointing at them.
void writeOurs(const TempDir& dir, const Kind& k, const Exchange& e) {
    test::writeFile(dir.file(k.memoFile), emptyMemoFile(k));
    std::vector<std::int64_t> blocks;
    {
        std::unique_ptr<XBobjMemo> memo;
        const std::string table = dir.file("t.dbf");
        if (k.version == 0x83)
            memo = std::make_unique<XBobjMemo>(nullptr, table, "", true, false, k.version);
        else if (k.version == 0x8B)
            memo = std::make_unique<XBobjMemo4>(nullptr, table, "", true, false, k.version);
        else
            memo = std::make_unique<XBobjFXMemo20>(nullptr, table, "", true, false, k.version);
        for (const auto& t : e.first) blocks.push_back(memo->moMemoWriteText(t, 0));
        for (std::size_t i = 0; i < e.last.size(); ++i)
            if (e.last[i] != e.first[i]) blocks[i] = memo->moMemoWriteText(e.last[i], blocks[i]);
    }
    DbfBuilder b;
    b.version = k.version;
    b.field("NAME", 'C', 10).field("NOTES", 'M', 10);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string name = "r" + std::to_string(i);
        std::string number = std::to_string(blocks[i]);
        b.record(name + std::string(10 - name.size(), ' ') + std::string(10 - number.size(), ' ') +
                 number);
    }
    b.write(dir.file("t.dbf"));
}

// Prints one line per record: the memo's bytes in hex.
const char* kDbfreadScript = R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):
    print(r['NOTES'].encode('latin-1').hex())
)";

const char* kPythonDbfReadScript = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp1252')
t.open(dbf.READ_ONLY)
for r in t:
    print(r.notes.encode('cp1252').hex())
t.close()
)";

std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class MemoInterop : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(All, MemoInterop, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemoInterop, DbfreadReadsOurMemos) {
    if (!test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    TempDir dir;
    const Kind& k = GetParam();
    const Exchange e = exchangeFor(k);
    writeOurs(dir, k, e);
    std::string out, err;
    ASSERT_EQ(
        test::runCommand({"/usr/bin/python3", "-c", kDbfreadScript, dir.file("t.dbf")}, &out, &err),
        0)
        << err;
    const auto got = lines(out);
    ASSERT_EQ(got.size(), e.last.size()) << out;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        if (k.version == 0x8B) {
            // dbfread takes the stored length (header plus text) for the text's length and so
            // reads 8 bytes too many; the text itself must be there in full.
            EXPECT_EQ(got[i].substr(0, 2 * e.last[i].size()), hex(e.last[i]));
            EXPECT_EQ(got[i].size(), 2 * (e.last[i].size() + 8));
        } else {
            EXPECT_EQ(got[i], hex(e.last[i]));
        }
    }
}

TEST_P(MemoInterop, PythonDbfReadsOurMemos) {
    const Kind& k = GetParam();
    if (!k.pythonDbfType) GTEST_SKIP() << "python3-dbf has no working dBase IV memo support";
    if (!test::pythonHasModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    const Exchange e = exchangeFor(k);
    writeOurs(dir, k, e);
    std::string out, err;
    ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", kPythonDbfReadScript,
                                dir.file("t.dbf")},
                               &out, &err),
              0)
        << err;
    const auto got = lines(out);
    ASSERT_EQ(got.size(), e.last.size()) << out;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], hex(e.last[i])) << i;
}

// Writes the same exchange with python3-dbf: its texts, then the two rewrites.
const char* kPythonDbfWriteScript = R"(
import sys, dbf
path, kind, block = sys.argv[1], sys.argv[2], int(sys.argv[3])
def text(n, seed):
    return ''.join(chr(65 + (i * 7 + seed) % 26) for i in range(n))
t = dbf.Table(path, 'NAME C(10); NOTES M', dbf_type=kind, memo_size=block, codepage='cp1252')
t.open(dbf.READ_WRITE)
for i, s in enumerate(sys.argv[4].split(',')):
    n, seed = map(int, s.split(':'))
    t.append(('r%d' % i, text(n, seed)))
for s in sys.argv[5].split(','):
    i, n, seed = map(int, s.split(':'))
    with t[i] as r:
        r.notes = text(n, seed)
t.close()
)";

TEST_P(MemoInterop, WeReadPythonDbfMemos) {
    const Kind& k = GetParam();
    if (!k.pythonDbfType) GTEST_SKIP() << "python3-dbf has no working dBase IV memo support";
    if (!test::pythonHasModule("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
    TempDir dir;
    const std::size_t oneBlock = k.blockSize - k.lead - k.tail;
    // (length, seed) as textOf makes them; python3-dbf ends dBase III memos with 0x1A 0x1A too.
    const std::vector<std::pair<std::size_t, unsigned>> first = {
        {1, 0}, {oneBlock, 1}, {5 * k.blockSize + 3, 2}, {40, 3}, {3 * k.blockSize, 4}};
    const std::vector<std::tuple<std::size_t, std::size_t, unsigned>> rewrites = {
        {3, 4 * k.blockSize + 11, 5}, {4, 20, 6}};
    std::string firstArg, rewriteArg;
    for (const auto& [n, seed] : first)
        firstArg += (firstArg.empty() ? "" : ",") + std::to_string(n) + ":" + std::to_string(seed);
    for (const auto& [i, n, seed] : rewrites)
        rewriteArg += (rewriteArg.empty() ? "" : ",") + std::to_string(i) + ":" +
                      std::to_string(n) + ":" + std::to_string(seed);
    std::string out, err;
    ASSERT_EQ(test::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", kPythonDbfWriteScript,
                                dir.file("t.dbf"), k.pythonDbfType, std::to_string(k.blockSize),
                                firstArg, rewriteArg},
                               &out, &err),
              0)
        << err;

    std::vector<std::string> expected;
    for (const auto& [n, seed] : first) expected.push_back(textOf(n, seed));
    for (const auto& [i, n, seed] : rewrites) expected[i] = textOf(n, seed);

    XBO_dBaseDBF table(dir.file("t.dbf"), "", true, true);
    ASSERT_EQ(table.tableType(), k.version);
    ASSERT_EQ(table.recordCount(), static_cast<std::int64_t>(expected.size()));
    XBobjMemo* memo = table.xbMemoObject();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->blockSize(), k.blockSize);
    const auto& notes = table.fields()[1];
    for (std::int64_t r = 1; r <= table.recordCount(); ++r) {
        SCOPED_TRACE(r);
        table.xbGetRec(r);
        const auto area = table.recordArea();
        const std::string field(reinterpret_cast<const char*>(area.data()) + notes.offset,
                                notes.length);
        const std::int64_t block = std::stoll(field);
        EXPECT_EQ(memo->moMemoText(block), expected[r - 1]);
    }
    // And our writes into their file keep their memos intact.
    const std::int64_t added = memo->moMemoWriteText(textOf(300, 9), 0);
    table.xbGetRec(1);
    const std::int64_t firstBlock = std::stoll(std::string(
        reinterpret_cast<const char*>(table.recordArea().data()) + notes.offset, notes.length));
    EXPECT_EQ(memo->moMemoText(firstBlock), expected[0]);
    EXPECT_EQ(memo->moMemoText(added), textOf(300, 9));
}

}  // namespace
}  // namespace voltari
