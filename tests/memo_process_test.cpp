// Two processes writing memos into one shared memo file at once lose nothing: every write
// runs under the memo lock and reads the file's header afresh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "memo_texts.h"
#include "storage/bytes.h"
#include "storage/memo.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::TempDir;

using test::memoText;

// One parameter of the test: the printed name, the table version byte given both to the writer
// helper and to the memo constructors, and the memo file's name inside the temporary directory.
struct Kind {
    const char* name;
    std::uint8_t version;
    const char* memoFile;
};

// Lets gtest print a parameter by its name in failure messages instead of as raw bytes.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class MemoProcesses : public ::testing::TestWithParam<Kind> {};

// The lambda names each instance after Kind::name, so a run shows up as, for example,
// All/MemoProcesses.TwoWritersAtOnceLoseNothing/FoxPro.
INSTANTIATE_TEST_SUITE_P(All, MemoProcesses,
                         ::testing::Values(Kind{"dBase3", 0x83, "s.dbt"},
                                           Kind{"dBase4", 0x8B, "s.dbt"},
                                           Kind{"FoxPro", 0xF5, "s.fpt"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemoProcesses, TwoWritersAtOnceLoseNothing) {
    const Kind& k = GetParam();
    TempDir dir;
    // An empty memo file. For FoxPro, the next free block goes big-endian at byte 0: 512 header
    // bytes over 64-byte blocks gives 8. The block size 64 goes in byte 7. The dBase formats store
    // next free block 1 little-endian, and dBase IV also stores block size 512 at byte 20.
    std::vector<std::uint8_t> header(512, 0);
    if (k.version == 0xF5) {
        putBE32(header.data(), 8);
        header[7] = 64;
    } else {
        putLE32(header.data(), 1);
        if (k.version == 0x8B) putLE16(&header[20], 512);
    }
    test::writeFile(dir.file(k.memoFile), header);

    // Each helper is waited on until it prints "ready" before any of them gets "go". So all three
    // start their 150 writes at about the same moment and contend for the memo lock.
    constexpr int kWriters = 3, kCount = 150;
    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        // The helper gets the table's path, from which the memo file s.dbt or s.fpt follows, plus
        // the version byte, its writer number and how many memos to write.
        children.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
            test::helperPath("memo_writer"), dir.file("s.dbf"), std::to_string(k.version),
            std::to_string(w), std::to_string(kCount)}));
        ASSERT_EQ(children.back()->readLine(), "ready");
    }
    for (auto& c : children) c->writeLine("go");

    // What a child reports for one memo: writer, index and text length, enough for memoText to
    // rebuild the expected text.
    struct Final {
        int writer, index;
        std::size_t length;
    };
    // Keyed by block: emplace returns false for a key already present, which would mean two writes
    // were handed the same block.
    std::map<std::int64_t, Final> byBlock;
    for (auto& c : children) {
        for (int i = 0; i < kCount; ++i) {
            // Each report line reads "block writer index length".
            std::istringstream line(c->readLine());
            std::int64_t block;
            Final f{};
            ASSERT_TRUE(line >> block >> f.writer >> f.index >> f.length) << line.str();
            EXPECT_TRUE(byBlock.emplace(block, f).second) << "block " << block << " given twice";
        }
        // After its kCount lines a child must print "done" and exit with status 0.
        EXPECT_EQ(c->readLine(), "done");
        EXPECT_EQ(c->finish(), 0);
    }
    // 3 writers times 150 memos gives 450 distinct blocks.
    ASSERT_EQ(byBlock.size(), static_cast<std::size_t>(kWriters * kCount));

    // A fresh opening in this process, opened shared, reads back what the children left on disk.
    std::unique_ptr<XBobjMemo> memo;
    if (k.version == 0x8B)
        memo = std::make_unique<XBobjMemo4>(nullptr, dir.file("s.dbf"), "", false, true, k.version);
    else if (k.version == 0xF5)
        memo =
            std::make_unique<XBobjFXMemo20>(nullptr, dir.file("s.dbf"), "", false, true, k.version);
    else
        memo = std::make_unique<XBobjMemo>(nullptr, dir.file("s.dbf"), "", false, true, k.version);
    // Every memo must still hold its writer's text, so no later write overwrote an earlier one.
    for (const auto& [block, f] : byBlock)
        EXPECT_EQ(memo->moMemoText(block), memoText(f.writer, f.index, f.length)) << block;
}

}  // namespace
}  // namespace voltari
