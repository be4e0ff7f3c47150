// Memo files of the three formats: reading, writing, reuse of blocks, damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::TempDir;

enum class Format { DBase3, DBase4, FoxPro };

std::uint8_t versionOf(Format f) {
    switch (f) {
        case Format::DBase3:
            return 0x83;
        case Format::DBase4:
            return 0x8B;
        case Format::FoxPro:
            return 0xF5;
    }
    return 0;
}

std::string nameOf(Format f) {
    switch (f) {
        case Format::DBase3:
            return "dBase3";
        case Format::DBase4:
            return "dBase4";
        case Format::FoxPro:
            return "FoxPro";
    }
    return {};
}

// An empty memo file as the table builders of each family write it.
std::vector<std::uint8_t> emptyMemoFile(Format f, std::uint16_t foxBlockSize = 64) {
    std::vector<std::uint8_t> b;
    switch (f) {
        case Format::DBase3:
            b.assign(513, 0);
            putLE32(b.data(), 1);
            std::memcpy(&b[8], "T", 1);
            b[512] = 0x1A;
            break;
        case Format::DBase4:
            b.assign(24, 0);
            putLE32(b.data(), 1);
            std::memcpy(&b[8], "T", 1);
            b[18] = 2;
            b[19] = 1;
            putLE16(&b[20], 512);
            break;
        case Format::FoxPro:
            b.assign(512, 0);
            putBE32(b.data(), (512 + foxBlockSize - 1) / foxBlockSize);
            b[6] = static_cast<std::uint8_t>(foxBlockSize >> 8);
            b[7] = static_cast<std::uint8_t>(foxBlockSize);
            break;
    }
    return b;
}

std::string memoPath(const TempDir& dir, Format f) {
    return dir.file(f == Format::FoxPro ? "t.fpt" : "t.dbt");
}

std::unique_ptr<XBobjMemo> openMemo(const TempDir& dir, Format f, bool shared = false,
                                    const std::string& password = {}) {
    const std::string table = dir.file("t.dbf");
    switch (f) {
        case Format::DBase3:
            return std::make_unique<XBobjMemo>(nullptr, table, password, true, shared,
                                               versionOf(f));
        case Format::DBase4:
            return std::make_unique<XBobjMemo4>(nullptr, table, password, true, shared,
                                                versionOf(f));
        case Format::FoxPro:
            return std::make_unique<XBobjFXMemo20>(nullptr, table, password, true, shared,
                                                   versionOf(f));
    }
    return nullptr;
}

std::string textOf(std::size_t n, unsigned seed = 1) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
    return s;
}

class MemoFormats : public ::testing::TestWithParam<Format> {};

INSTANTIATE_TEST_SUITE_P(All, MemoFormats,
                         ::testing::Values(Format::DBase3, Format::DBase4, Format::FoxPro),
                         [](const auto& info) { return nameOf(info.param); });

TEST_P(MemoFormats, WrittenTextsReadBackAtTheirBlocks) {
    TempDir dir;
    test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
    auto memo = openMemo(dir, GetParam());
    const std::size_t bs = memo->blockSize();
    // One byte, a text that fills exactly one block with its header or end mark, several
    // blocks, and a text with bytes a dBase III scan would not stop at.
    const std::size_t oneBlock = GetParam() == Format::DBase3 ? bs - 2 : bs - 8;
    const std::vector<std::string> texts = {"x", textOf(oneBlock), textOf(3 * bs + 17, 5),
                                            std::string("a\0b\r\n\xff", 6)};
    std::vector<std::int64_t> blocks;
    for (const auto& t : texts) blocks.push_back(memo->moMemoWriteText(t, 0));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(blocks[i], 1);
        EXPECT_EQ(memo->moMemoSize(blocks[i]), static_cast<std::int64_t>(texts[i].size()));
        EXPECT_EQ(memo->moMemoText(blocks[i]), texts[i]);
    }
    // The one-block text takes exactly one block: the next memo starts right after it.
    EXPECT_EQ(blocks[2], blocks[1] + 1);
    // Reopened from disk, the same.
    memo.reset();
    memo = openMemo(dir, GetParam());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(memo->moMemoText(blocks[i]), texts[i]);
}

TEST_P(MemoFormats, RewritingShorterKeepsTheBlockLongerMovesDBase3AndFoxPro) {
    TempDir dir;
    test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
    auto memo = openMemo(dir, GetParam());
    const std::size_t bs = memo->blockSize();
    const std::int64_t a = memo->moMemoWriteText(textOf(2 * bs), 0);
    const std::int64_t b = memo->moMemoWriteText("neighbour", 0);
    EXPECT_EQ(memo->moMemoWriteText("short", a), a);
    EXPECT_EQ(memo->moMemoText(a), "short");
    // The same length again stays put in every format (dBase IV through its free chain).
    EXPECT_EQ(memo->moMemoWriteText("SHORT", a), a);
    const std::int64_t moved = memo->moMemoWriteText(textOf(5 * bs, 3), a);
    EXPECT_NE(moved, a);
    EXPECT_EQ(memo->moMemoText(moved), textOf(5 * bs, 3));
    EXPECT_EQ(memo->moMemoText(b), "neighbour");
}

TEST_P(MemoFormats, PartialReadsAndBlockZero) {
    TempDir dir;
    test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
    auto memo = openMemo(dir, GetParam());
    const std::int64_t block = memo->moMemoWriteText("hello world", 0);
    std::vector<std::uint8_t> buffer(64, 0xEE);
    std::int64_t size = 5;
    memo->moMemoRead(buffer, block, size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "hello");
    EXPECT_EQ(buffer[5], 0xEE);
    size = 0;
    buffer[0] = 0xEE;
    memo->moMemoRead(buffer, block, size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    size = 64;
    memo->moMemoRead(buffer, 0, size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(memo->moMemoSize(0), 0);
    // A buffer smaller than the asked size is never overrun.
    std::vector<std::uint8_t> small(3, 0);
    size = 100;
    memo->moMemoRead(small, block, size);
    EXPECT_EQ(size, 3);
    // Nothing written for an empty text without a memo.
    std::int64_t zero = 0, none = 0;
    EXPECT_EQ(memo->moMemoWrite({}, zero, none), 0);
}

}  // namespace
}  // namespace voltari
