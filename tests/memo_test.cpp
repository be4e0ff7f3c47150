// Memo files of the three formats: reading, writing, reuse of blocks, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "storage/system.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::TempDir;

enum class Format { DBase3, DBase4, FoxPro };

// Table version byte of each format, as handed to the memo constructors. The final return is
// reached only for a value outside the enum.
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

// Gives the suffix of each parameterized test's name.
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
    // dBase III: 513 bytes, next free block 1 little-endian at byte 0, the table's name at byte 8,
    // and a byte 0x1A after the 512-byte header. dBase IV: only 24 bytes, with block size 512
    // little-endian at byte 20. FoxPro: the 512-byte header rounded up to whole blocks as next
    // free block, big-endian. With 64-byte blocks that is (512+63)/64 = 8, and the block size goes
    // big-endian in bytes 6 and 7.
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

// The memo file is named after the table t.dbf, with .fpt for FoxPro and .dbt for both dBase
// formats.
std::string memoPath(const TempDir& dir, Format f) {
    return dir.file(f == Format::FoxPro ? "t.fpt" : "t.dbt");
}

// Picks the memo class by format, each used through XBobjMemo. shared selects the shared opening
// the lock tests need, and password is passed through unchanged.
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

// Letters A to Z stepping by 7. The seed shifts the pattern, so texts of equal length differ:
// textOf(3, 1) is "BIP" and textOf(3, 2) is "CJQ".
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
    // Last, a text longer than the classic dBase III scan limit of 65519 bytes.
    const std::vector<std::string> texts = {"x", textOf(oneBlock), textOf(3 * bs + 17, 5),
                                            std::string("a\0b\r\n\xff", 6), textOf(100000, 3)};
    // The one-block text is bs-2 for dBase III, leaving room for its two-byte end mark, and bs-8
    // for the others, which put an 8-byte header before the text.
    std::vector<std::int64_t> blocks;
    // Block 0 as second argument asks for a new memo. The result is the memo's first block, the
    // number a table's memo field holds.
    for (const auto& t : texts) blocks.push_back(memo->moMemoWriteText(t, 0));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        // Block 0 means no memo, so every written memo must start at block 1 or later.
        EXPECT_GE(blocks[i], 1);
        EXPECT_EQ(memo->moMemoSize(blocks[i]), static_cast<std::int64_t>(texts[i].size()));
        EXPECT_EQ(memo->moMemoText(blocks[i]), texts[i]);
    }
    // The one-block text takes exactly one block: the next memo starts right after it.
    EXPECT_EQ(blocks[2], blocks[1] + 1);
    // Reopened from disk, the same.
    memo.reset();
    // Fresh memo object, so the texts come from the file and not from anything the first object
    // kept.
    memo = openMemo(dir, GetParam());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(memo->moMemoText(blocks[i]), texts[i]);
}

TEST_P(MemoFormats, RewritingShorterKeepsTheBlockLongerMovesDBase3AndFoxPro) {
    TempDir dir;
    test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
    auto memo = openMemo(dir, GetParam());
    const std::size_t bs = memo->blockSize();
    // a takes three blocks in every format: 2*bs of text plus the end mark or header. b is written
    // right after a, so a cannot grow in place.
    const std::int64_t a = memo->moMemoWriteText(textOf(2 * bs), 0);
    const std::int64_t b = memo->moMemoWriteText("neighbour", 0);
    // A shorter text fits in a's own blocks, so the same block comes back.
    EXPECT_EQ(memo->moMemoWriteText("short", a), a);
    EXPECT_EQ(memo->moMemoText(a), "short");
    // The same length again stays put in every format (dBase IV through its free chain).
    EXPECT_EQ(memo->moMemoWriteText("SHORT", a), a);
    // Five blocks of text no longer fit at a, so the memo goes elsewhere and the write returns the
    // new block.
    const std::int64_t moved = memo->moMemoWriteText(textOf(5 * bs, 3), a);
    EXPECT_NE(moved, a);
    EXPECT_EQ(memo->moMemoText(moved), textOf(5 * bs, 3));
    // The move must leave the neighbour that blocked growth in place untouched.
    EXPECT_EQ(memo->moMemoText(b), "neighbour");
}

TEST_P(MemoFormats, PartialReadsAndBlockZero) {
    TempDir dir;
    test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
    auto memo = openMemo(dir, GetParam());
    const std::int64_t block = memo->moMemoWriteText("hello world", 0);
    std::vector<std::uint8_t> buffer(64, 0xEE);
    std::int64_t size = 5;
    // moMemoRead copies at most size bytes and sets size to what it copied. Byte 5 keeping 0xEE
    // shows nothing past the asked size was written.
    memo->moMemoRead(buffer, block, size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "hello");
    EXPECT_EQ(buffer[5], 0xEE);
    // Asking for zero bytes copies nothing and leaves the buffer as it was.
    size = 0;
    buffer[0] = 0xEE;
    memo->moMemoRead(buffer, block, size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // Block 0 is no memo: the read reports size 0 and leaves a zero first byte.
    size = 64;
    memo->moMemoRead(buffer, 0, size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(memo->moMemoSize(0), 0);
    // A buffer smaller than the asked size is never overrun.
    std::vector<std::uint8_t> small(3, 0);
    // The asked 100 is capped to the buffer's 3 bytes.
    size = 100;
    memo->moMemoRead(small, block, size);
    EXPECT_EQ(size, 3);
    // Nothing written for an empty text without a memo.
    std::int64_t zero = 0, none = 0;
    EXPECT_EQ(memo->moMemoWrite({}, zero, none), 0);
}

// Whole-table copies read memos through a read-ahead window and lay out a new memo file in
// memory: both must give what the plain calls give, with and without a password, for texts
// that cross the window's edges.
TEST_P(MemoFormats, ReadAheadAndLaidOutImageMatchThePlainCalls) {
    // Each pass gets its own directory and memo, opened once without and once with a password, so
    // both read paths and the image are checked each way.
    for (const std::string password : {"", "pw"}) {
        SCOPED_TRACE("password '" + password + "'");
        TempDir dir;
        test::writeFile(memoPath(dir, GetParam()), emptyMemoFile(GetParam()));
        auto memo = openMemo(dir, GetParam(), false, password);
        const std::size_t bs = memo->blockSize();
        // The texts mix one-byte, about-one-block, embedded NUL and 0xFF bytes, and several-block
        // cases.
        std::vector<std::string> texts = {"x", textOf(bs - 2), std::string("a\0b\r\n\xff", 6),
                                          textOf(3 * bs + 17, 5)};
        // Over 2 MB in all: the window moves on several times, also in the middle of a memo.
        for (unsigned i = 0; i < 24; ++i) texts.push_back(textOf(70000 + i * 1013, i));
        // Longer than the window's own scan for the end mark goes.
        texts.push_back(textOf(200000, 9));
        texts.push_back("last");
        std::vector<std::int64_t> blocks;
        for (const auto& t : texts) blocks.push_back(memo->moMemoWriteText(t, 0));
        // Used below: the image laid out from this block on must equal the file from here to its
        // end.
        const std::int64_t first = blocks.front();

        // Three visiting orders: forward, reverse, and a shuffle with a fixed seed so a failure
        // repeats. Reverse and shuffled orders make the window jump backward as well as forward.
        std::vector<std::size_t> order(texts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::vector<std::size_t> backward(order.rbegin(), order.rend());
        std::vector<std::size_t> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const auto& visit : {order, backward, shuffled}) {
            // A new read-ahead state per order. It carries the window from one call to the next
            // within that order.
            MemoReadAhead ahead;
            std::vector<std::uint8_t> text;
            for (std::size_t i : visit) {
                memo->moMemoReadAhead(blocks[i], text, ahead);
                EXPECT_EQ(std::string(text.begin(), text.end()), texts[i]) << i;
            }
            // Block 0 yields an empty text here too, whatever the window held.
            memo->moMemoReadAhead(0, text, ahead);
            EXPECT_TRUE(text.empty());
        }

        // The image, from the first memo on, is the file the writes made.
        std::vector<std::uint8_t> image;
        // moMemoImage appends one memo's laid-out bytes to image and returns the blocks they take.
        // Adding these from first on must land exactly on each written block, so image and writes
        // use the same layout.
        std::int64_t next = first;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(next, blocks[i]) << i;
            next += memo->moMemoImage(
                std::span(reinterpret_cast<const std::uint8_t*>(texts[i].data()), texts[i].size()),
                image);
        }
        memo.reset();
        const auto file = test::readFile(memoPath(dir, GetParam()));
        // The file must end exactly where the image does. With first 1 and bs 512, the image
        // starts at byte 512 and its padding must match the last write's.
        ASSERT_EQ(file.size(), first * bs + image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + first * bs));
    }
}

// ---- the dBase IV free chain against a model ---------------------------------------------

std::int64_t fileBlocks(XBobjMemo& memo) {
    // Blocks the file spans, a partial last block counted. A file of 1030 bytes with 512-byte
    // blocks gives 3.
    return (memo.xbFileSize() + memo.blockSize() - 1) / memo.blockSize();
}

// A run of blocks: its first block and how many.
struct Extent {
    std::int64_t first, count;
};

// The free chain as the file holds it now.
std::vector<Extent> freeChain(const std::string& path) {
    // dBase IV only: the block size is read from byte 20 and the first free chunk from byte 0.
    // Each free chunk holds the next chunk's block at its offset 0 and its block count at offset
    // 4.
    const auto bytes = test::readFile(path);
    const std::int64_t bs = getLE32(&bytes[20]);
    const std::int64_t end = (static_cast<std::int64_t>(bytes.size()) + bs - 1) / bs;
    std::vector<Extent> chain;
    std::int64_t at = getLE32(bytes.data());
    // The walk stops at a link of 0, at a link at or past the file's end, or after more chunks
    // than the file has blocks. So a chain that loops still ends.
    while (at >= 1 && at < end && chain.size() <= static_cast<std::size_t>(end)) {
        const std::int64_t next = getLE32(&bytes[at * bs]);
        chain.push_back({at, getLE32(&bytes[at * bs + 4])});
        at = next;
    }
    return chain;
}

TEST(DBase4FreeChain, LongRandomRewritesAgainstAModel) {
    TempDir dir;
    test::writeFile(memoPath(dir, Format::DBase4), emptyMemoFile(Format::DBase4));
    auto memo = openMemo(dir, Format::DBase4);
    const std::int64_t bs = memo->blockSize();
    // Fixed seed, so any failing step comes back on every run.
    std::mt19937 random(20261212);
    struct Memo {
        std::int64_t block = 0;
        std::string text;
    };
    // Forty memos, all starting at block 0. A write with m.block 0 creates a memo, a later one
    // rewrites it.
    std::vector<Memo> model(40);
    std::int64_t reused = 0, maxLive = 0, maxFile = 0;
    for (int step = 0; step < 3000; ++step) {
        Memo& m = model[random() % model.size()];
        // Mostly small texts, sometimes several blocks.
        const std::size_t length = random() % 4 == 0 ? random() % (6 * bs) : random() % bs;
        const std::string text = textOf(length, static_cast<unsigned>(step));
        const std::int64_t endBefore = fileBlocks(*memo);
        const std::int64_t block = memo->moMemoWriteText(text, m.block);
        // A memo placed before the file's old end took released blocks instead of growing the
        // file.
        if (block < endBefore) ++reused;
        m = {block, text};

        std::int64_t live = 0;
        std::vector<Extent> used;
        for (const auto& x : model) {
            if (x.block == 0) continue;
            // Blocks a memo takes: text plus its 8-byte header, rounded up. 1000 bytes with bs 512
            // gives (1000+8+511)/512 = 2.
            const std::int64_t blocks =
                (static_cast<std::int64_t>(x.text.size()) + 8 + bs - 1) / bs;
            used.push_back({x.block, blocks});
            live += blocks;
        }
        maxLive = std::max(maxLive, live);
        maxFile = std::max(maxFile, fileBlocks(*memo));
        // The full check runs only on every fiftieth step (49, 99, …), which keeps the 3000 steps
        // quick.
        if (step % 50 != 49) continue;
        // Every memo reads back as last written, and no block is both free and in use, or
        // free twice.
        for (const auto& x : model)
            if (x.block != 0) {
                ASSERT_EQ(memo->moMemoText(x.block), x.text) << step;
            }
        // Used and free runs together, sorted by first block: each must end at or before the next
        // one starts, and the last one inside the file.
        auto all = used;
        const auto chain = freeChain(memoPath(dir, Format::DBase4));
        all.insert(all.end(), chain.begin(), chain.end());
        std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < all.size(); ++i)
            ASSERT_LE(all[i - 1].first + all[i - 1].count, all[i].first) << "overlap at " << step;
        ASSERT_LE(all.back().first + all.back().count, fileBlocks(*memo));
    }
    // Released blocks are used again, and the file stays within a small multiple of what is
    // alive at any time (split runs are joined again before the file grows).
    EXPECT_GE(reused, 3000 * 3 / 4);
    // The bound checks that the file never grows much past twice the largest live total, a few
    // blocks added for slack.
    EXPECT_LE(maxFile, 2 * maxLive + 8) << "largest live " << maxLive;
}

// ---- damaged and missing files ------------------------------------------------------------

using test::messageOf;

TEST_P(MemoFormats, BlocksAndLengthsOutsideTheFileAreBadRecords) {
    TempDir dir;
    const std::string path = memoPath(dir, GetParam());
    test::writeFile(path, emptyMemoFile(GetParam()));
    std::int64_t block = 0;
    {
        auto memo = openMemo(dir, GetParam());
        block = memo->moMemoWriteText(textOf(100), 0);
    }
    const std::string bad = "Memo record is bad in " + path;
    auto memo = openMemo(dir, GetParam());
    // The first block past the file's end, the smallest block number that lies outside it.
    const std::int64_t end = (memo->xbFileSize() + memo->blockSize() - 1) / memo->blockSize();
    // A block number outside the file fails with the memo file's path in the message, the same for
    // the far and the negative numbers below.
    EXPECT_EQ(messageOf([&] { memo->moMemoSize(end); }), bad);
    EXPECT_EQ(messageOf([&] { memo->moMemoText(0xFFFFFFFFLL); }), bad);
    EXPECT_EQ(messageOf([&] { memo->moMemoText(-3); }), bad);
    MemoReadAhead ahead;
    std::vector<std::uint8_t> text;
    for (std::int64_t b : {end, std::int64_t{0xFFFFFFFF}, std::int64_t{-3}})
        EXPECT_EQ(messageOf([&] { memo->moMemoReadAhead(b, text, ahead); }), bad) << b;
    // A write over a memo that is not there writes nothing.
    const auto before = test::readFile(path);
    // The rewrite checks the old memo before writing, so the failure leaves every byte of the file
    // as before.
    EXPECT_EQ(messageOf([&] { memo->moMemoWriteText("new", end + 5); }), bad);
    EXPECT_EQ(test::readFile(path), before);

    if (GetParam() == Format::DBase3) return;  // no stored length without a password
    // A stored length reaching past the end of the file.
    auto bytes = test::readFile(path);
    // Byte offset of the memo's block. Its stored length sits at offset 4, little-endian in dBase
    // IV and big-endian in FoxPro, here set far past the file's size.
    const std::size_t at = static_cast<std::size_t>(block) * memo->blockSize();
    if (GetParam() == Format::DBase4)
        putLE32(&bytes[at + 4], 0x7FFFFFF0);
    else
        putBE32(&bytes[at + 4], 0xFFFFFFF0);
    test::writeFile(path, bytes);
    std::vector<std::uint8_t> buffer(16);
    std::int64_t size = 16;
    // Both read paths must notice the length reaching past the file, the plain read and a
    // read-ahead with a new state.
    EXPECT_EQ(messageOf([&] { memo->moMemoRead(buffer, block, size); }), bad);
    MemoReadAhead fresh;
    EXPECT_EQ(messageOf([&] { memo->moMemoReadAhead(block, text, fresh); }), bad);
}

TEST(MemoDamage, MarksOfTheFormatsAreChecked) {
    TempDir dir;
    for (Format f : {Format::DBase4, Format::FoxPro}) {
        SCOPED_TRACE(nameOf(f));
        const std::string path = memoPath(dir, f);
        test::writeFile(path, emptyMemoFile(f));
        // The temporary memo object is gone at the end of this statement, so the text is on disk
        // before the bytes are read.
        std::int64_t block = openMemo(dir, f)->moMemoWriteText("text", 0);
        auto bytes = test::readFile(path);
        const std::size_t bs = f == Format::FoxPro ? 64 : 512;
        // FoxPro keeps a big-endian type in the block's first four bytes. dBase IV blocks start
        // with 0xFF 0xFF, as memoAt below writes them, and the second of these is changed here.
        if (f == Format::FoxPro)
            putBE32(&bytes[block * bs], 2);  // type 2 is neither text nor picture
        else
            bytes[block * bs + 1] = 0xFE;
        test::writeFile(path, bytes);
        // A fresh opening reads the damaged bytes, and the bad mark fails the read.
        EXPECT_EQ(messageOf([&] { openMemo(dir, f)->moMemoText(block); }),
                  "Memo record is bad in " + path);
        // Type 0 (picture) still reads.
        if (f == Format::FoxPro) {
            // Back to type 0: the same bytes then read as the text again.
            putBE32(&bytes[block * bs], 0);
            test::writeFile(path, bytes);
            auto memo = openMemo(dir, f);
            EXPECT_EQ(memo->moMemoText(block), "text");
            // Block 1 lies inside FoxPro's 512-byte header when blocks are 64 bytes.
            EXPECT_EQ(messageOf([&] { memo->moMemoText(1); }), "Memo record is bad in " + path);
        }
    }
}

TEST(MemoDamage, DBase3TextWithoutEndMark) {
    TempDir dir;
    const std::string path = memoPath(dir, Format::DBase3);
    // A text running to the end of the file reads up to there.
    auto bytes = emptyMemoFile(Format::DBase3);
    bytes.resize(512);
    const std::string text = textOf(700);
    bytes.insert(bytes.end(), text.begin(), text.end());
    putLE32(bytes.data(), 3);
    test::writeFile(path, bytes);
    EXPECT_EQ(openMemo(dir, Format::DBase3)->moMemoText(1), text);
    // Without an end mark within 65519 bytes, the text is cut there.
    const std::string longText = textOf(70000);
    // Dropping back to the header and appending 70000 bytes leaves a text with no end mark
    // anywhere.
    bytes.resize(512);
    bytes.insert(bytes.end(), longText.begin(), longText.end());
    test::writeFile(path, bytes);
    auto memo = openMemo(dir, Format::DBase3);
    EXPECT_EQ(memo->moMemoSize(1), 65519);
    EXPECT_EQ(memo->moMemoText(1), longText.substr(0, 65519));
    // With its end mark beyond that point, a long text reads whole.
    memo.reset();
    // Two 0x1A bytes right after the text give it an end mark past 65519, and then the whole 70000
    // bytes read.
    bytes.push_back(0x1A);
    bytes.push_back(0x1A);
    test::writeFile(path, bytes);
    EXPECT_EQ(openMemo(dir, Format::DBase3)->moMemoText(1), longText);
}

TEST(MemoDamage, FoxProBlockSizeZeroAndBadDBase4BlockSize) {
    TempDir dir;
    auto fox = emptyMemoFile(Format::FoxPro);
    // A FoxPro block size of 0 in bytes 6 and 7 already fails on opening, before any memo is read.
    fox[6] = fox[7] = 0;
    test::writeFile(memoPath(dir, Format::FoxPro), fox);
    EXPECT_EQ(messageOf([&] { openMemo(dir, Format::FoxPro); }),
              "Memo record is bad in " + memoPath(dir, Format::FoxPro));
    // Each of these dBase IV block sizes at byte 20 is rejected when the memo is opened.
    for (std::uint32_t size : {0u, 8u, 0x1000000u}) {
        auto db4 = emptyMemoFile(Format::DBase4);
        putLE32(&db4[20], size);
        test::writeFile(memoPath(dir, Format::DBase4), db4);
        EXPECT_EQ(messageOf([&] { openMemo(dir, Format::DBase4); }),
                  "Memo record is bad in " + memoPath(dir, Format::DBase4))
            << size;
    }
}

TEST(MemoDamage, MissingMemoFileFailsTheFirstMemoAccess) {
    TempDir dir;
    for (std::uint8_t version : {0x83, 0x8B, 0xF5}) {
        SCOPED_TRACE(int{version});
        test::DbfBuilder b;
        b.version = version;
        // The record's memo field points at block 1 of a memo file that is never written.
        b.field("NOTES", 'M', 10).record("         1");
        b.write(dir.file("m.dbf"));
        // The table itself opens without its memo file; the error only comes when the memo object
        // is first asked for.
        XBO_dBaseDBF t(dir.file("m.dbf"), "", true, true);
        t.xbFlush();  // nothing to flush in a memo file that is not there
        const std::string memoName = dir.file(version == 0xF5 ? "m.fpt" : "m.dbt");
        EXPECT_EQ(messageOf([&] { t.xbMemoObject(); }), "File " + memoName + " could not be found");
    }
}

TEST(MemoDamage, StaleNextFreePointerNeverOverwritesAMemo) {
    TempDir dir;
    for (Format f : {Format::DBase3, Format::FoxPro}) {
        SCOPED_TRACE(nameOf(f));
        const std::string path = memoPath(dir, f);
        test::writeFile(path, emptyMemoFile(f));
        std::int64_t a = 0;
        {
            auto memo = openMemo(dir, f);
            // Memo a is written and its object closed, so the header on disk then points past a.
            a = memo->moMemoWriteText(textOf(1000, 1), 0);
        }
        // Another program left the pointer at the memo just written, or at 0.
        for (std::uint32_t stale : {static_cast<std::uint32_t>(a), 0u}) {
            // The stale pointer goes at byte 0: big-endian for FoxPro, little-endian for dBase
            // III.
            auto bytes = test::readFile(path);
            if (f == Format::FoxPro)
                putBE32(bytes.data(), stale);
            else
                putLE32(bytes.data(), stale);
            test::writeFile(path, bytes);
            auto memo = openMemo(dir, f);
            // The new memo must go past a rather than at the block the header names, and both
            // texts must read back.
            const std::int64_t b = memo->moMemoWriteText(textOf(50, 2), 0);
            EXPECT_GT(b, a);
            EXPECT_EQ(memo->moMemoText(a), textOf(1000, 1));
            EXPECT_EQ(memo->moMemoText(b), textOf(50, 2));
        }
    }
}

TEST(DBase4FreeChain, DamagedChainsAreCutNotFollowed) {
    TempDir dir;
    const std::string path = memoPath(dir, Format::DBase4);
    test::writeFile(path, emptyMemoFile(Format::DBase4));
    std::int64_t keep = 0, freed = 0;
    {
        auto memo = openMemo(dir, Format::DBase4);
        // freed takes two blocks (600 + 8 bytes) and keep follows it. Releasing freed makes it the
        // head of the free chain.
        freed = memo->moMemoWriteText(textOf(600), 0);
        keep = memo->moMemoWriteText(textOf(300, 4), 0);
        memo->moMemoBlockRelease(freed);
        // Released twice: the block is no memo any more.
        EXPECT_EQ(messageOf([&] { memo->moMemoBlockRelease(freed); }),
                  "Memo record is bad in " + path);
    }
    struct Damage {
        const char* what;
        std::uint32_t next, count;
    };
    // Each case overwrites the freed chunk's link and block count, its first 8 bytes, with damaged
    // values.
    const Damage cases[] = {
        {"a chunk linking to itself", static_cast<std::uint32_t>(freed), 1},
        {"a chunk of no blocks", 0, 0},
        {"a chunk reaching past the end of the file", 100, 50},
    };
    const auto original = test::readFile(path);
    for (const auto& d : cases) {
        SCOPED_TRACE(d.what);
        auto bytes = original;
        putLE32(&bytes[freed * 512], d.next);
        putLE32(&bytes[freed * 512 + 4], d.count);
        test::writeFile(path, bytes);
        // With each damaged chain, three 1500-byte writes must still land in blocks that read
        // back, and keep must stay intact.
        auto memo = openMemo(dir, Format::DBase4);
        for (int i = 0; i < 3; ++i) {
            const std::int64_t b = memo->moMemoWriteText(textOf(1500, i), 0);
            EXPECT_EQ(memo->moMemoText(b), textOf(1500, i));
        }
        EXPECT_EQ(memo->moMemoText(keep), textOf(300, 4));
    }
}

TEST(DBase4FreeChain, FileOfAnotherWriterWithLargerBlocksAndAFreeRun) {
    // Block size 1024; a memo at 1, a released run of three blocks at 2 (its link is the end
    // block 6), a memo of two blocks at 5 whose last block is not padded.
    TempDir dir;
    // A header of 1024 bytes: first free chunk 2 at byte 0, a name at byte 8, block size 1024 at
    // byte 20.
    const std::size_t bs = 1024;
    std::vector<std::uint8_t> b(bs, 0);
    putLE32(b.data(), 2);
    std::memcpy(&b[8], "OTHER", 5);
    b[18] = 2;
    b[19] = 1;
    putLE32(&b[20], bs);
    // Writes a memo as that writer does: 0xFF 0xFF, the value 8 at offset 2, text length plus 8 at
    // offset 4, then the text. The file grows only to the text's end, without padding.
    auto memoAt = [&](std::size_t block, const std::string& text) {
        b.resize(std::max(b.size(), block * bs + 8 + text.size()), 0);
        b[block * bs] = b[block * bs + 1] = 0xFF;
        putLE16(&b[block * bs + 2], 8);
        putLE32(&b[block * bs + 4], static_cast<std::uint32_t>(text.size() + 8));
        std::memcpy(&b[block * bs + 8], text.data(), text.size());
    };
    memoAt(1, "first");
    // Grows the file to five blocks so the free run at 2 to 4 exists. It then links to block 6
    // with a count of 3.
    b.resize(5 * bs, 0);
    putLE32(&b[2 * bs], 6);
    putLE32(&b[2 * bs + 4], 3);
    // 1500 bytes plus header is 1508, blocks 5 and 6, so the file ends inside block 6.
    memoAt(5, textOf(1500));
    test::writeFile(memoPath(dir, Format::DBase4), b);

    auto memo = openMemo(dir, Format::DBase4);
    EXPECT_EQ(memo->blockSize(), bs);
    EXPECT_EQ(memo->moMemoText(1), "first");
    EXPECT_EQ(memo->moMemoText(5), textOf(1500));
    // Two blocks' worth goes into the free run, the rest of which stays free at 4.
    EXPECT_EQ(memo->moMemoWriteText(textOf(1500, 7), 0), 2);
    EXPECT_EQ(memo->moMemoWriteText("one", 0), 4);
    // Nothing free is left: the next memo goes at the end.
    EXPECT_EQ(memo->moMemoWriteText("end", 0), 7);
    EXPECT_EQ(memo->moMemoText(5), textOf(1500));
    EXPECT_EQ(memo->moMemoText(2), textOf(1500, 7));
}

// ---- the memo lock and renaming -----------------------------------------------------------

// Another descriptor of the same file: open-file-description locks exclude it as they would
// another program.
class OtherOpening {
  public:
    // A second descriptor of the memo file, closed again when the object goes.
    explicit OtherOpening(const std::string& path) : fd_(systemIo().openFile(path, true, false)) {}
    ~OtherOpening() {
        if (fd_ >= 0) systemIo().closeFile(fd_);
    }
    // Takes the lock and at once releases it, so probing leaves nothing held.
    bool canLock(const LockRegion& r) {
        if (systemIo().lockRange(fd_, r.offset, r.length, true) != LockResult::Granted)
            return false;
        systemIo().unlockRange(fd_, r.offset, r.length);
        return true;
    }
    // Keeps the lock until the descriptor is closed.
    bool lock(const LockRegion& r) {
        return systemIo().lockRange(fd_, r.offset, r.length, true) == LockResult::Granted;
    }

  private:
    int fd_;
};

TEST(MemoLock, EachProtocolLocksItsRegionAndWritesWaitForIt) {
    // Short retry settings make the refused write below give up quickly. The old settings are put
    // back after the loop.
    auto& settings = lockRetrySettings();
    const auto saved = settings;
    settings.XBwrdAccessMiliSeconds = 100;
    settings.XBwrdAccessMSecDelay = 10;
    TempDir dir;
    const std::string path = memoPath(dir, Format::FoxPro);
    test::writeFile(path, emptyMemoFile(Format::FoxPro));
    for (XBsetLokProtocol p : {XBsetLokProtocol::Default, XBsetLokProtocol::DB4Lock,
                               XBsetLokProtocol::ClipLock, XBsetLokProtocol::FoxLock}) {
        SCOPED_TRACE(static_cast<int>(p));
        // The byte range each protocol locks for the whole memo file, also used by the other
        // descriptor.
        const LockRegion region = wholeFileLockRegion(p);
        auto memo = openMemo(dir, Format::FoxPro, true);
        memo->moSetLockProtocol(p);
        OtherOpening other(path);
        // While the memo lock is held the other descriptor cannot get the region; after xbUnLock
        // it can.
        memo->moMemoLock();
        EXPECT_FALSE(other.canLock(region));
        memo->xbUnLock();
        EXPECT_TRUE(other.canLock(region));

        // A write while another program holds the region gives up after the retries and
        // leaves the file as it was.
        ASSERT_TRUE(other.lock(region));
        const auto before = test::readFile(path);
        EXPECT_EQ(messageOf([&] { memo->moMemoWriteText("text", 0); }),
                  "Can not Lock file " + path);
        EXPECT_EQ(test::readFile(path), before);
    }
    settings = saved;
}

TEST(MemoLock, TheMemoFollowsItsTablesProtocol) {
    TempDir dir;
    test::DbfBuilder b;
    b.version = 0x8B;
    b.field("NOTES", 'M', 10).record("         0");
    b.write(dir.file("t.dbf"));
    test::writeFile(memoPath(dir, Format::DBase4), emptyMemoFile(Format::DBase4));
    XBO_dBaseDBF t(dir.file("t.dbf"), "", true, true);
    // Setting the table's protocol reaches the memo object, also after the memo was already
    // opened.
    t.xbSetLockProtocol(XBsetLokProtocol::DB4Lock);
    EXPECT_EQ(t.xbMemoObject()->lockProtocol(), XBsetLokProtocol::DB4Lock);
    t.xbSetLockProtocol(XBsetLokProtocol::ClipLock);
    EXPECT_EQ(t.xbMemoObject()->lockProtocol(), XBsetLokProtocol::ClipLock);
    OtherOpening other(memoPath(dir, Format::DBase4));
    // The memo lock then covers only the ClipLock region, so the DB4Lock region stays free to the
    // other descriptor.
    t.xbMemoObject()->moMemoLock();
    EXPECT_FALSE(other.canLock(wholeFileLockRegion(XBsetLokProtocol::ClipLock)));
    EXPECT_TRUE(other.canLock(wholeFileLockRegion(XBsetLokProtocol::DB4Lock)));
    t.xbMemoObject()->xbUnLock();
}

TEST(MemoLock, WritesReleaseTheLockAlsoWhenTheyFail) {
    TempDir dir;
    const std::string path = memoPath(dir, Format::DBase4);
    test::writeFile(path, emptyMemoFile(Format::DBase4));
    auto memo = openMemo(dir, Format::DBase4, true);
    // The write to block 99 fails inside the lock, and the lock count must still drop back to 0.
    EXPECT_EQ(messageOf([&] { memo->moMemoWriteText("x", 99); }), "Memo record is bad in " + path);
    EXPECT_EQ(memo->lockCount(), 0);
    memo->moMemoWriteText("ok", 0);
    EXPECT_EQ(memo->lockCount(), 0);
    OtherOpening other(path);
    // A lock count of 0 is borne out on the file: another descriptor can take the whole region.
    EXPECT_TRUE(other.canLock(wholeFileLockRegion(XBsetLokProtocol::Default)));
}

TEST(MemoRename, TheTableTakesItsMemoFileAlong) {
    TempDir dir;
    struct Case {
        std::uint8_t version;
        const char* memo;
        const char* renamed;
        bool nameInHeader;
    };
    const Case cases[] = {{0x83, "old.dbt", "newname.dbt", true},
                          {0x8B, "old.dbt", "newname.dbt", true},
                          {0xF5, "old.fpt", "newname.fpt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.version});
        test::DbfBuilder b;
        b.version = c.version;
        b.field("NOTES", 'M', 10).record("         0");
        b.write(dir.file("old.dbf"));
        const Format f = c.version == 0x83   ? Format::DBase3
                         : c.version == 0x8B ? Format::DBase4
                                             : Format::FoxPro;
        auto header = emptyMemoFile(f);
        // dBase headers name their table at byte 8, here "OLD" padded with NUL bytes.
        if (f != Format::FoxPro) std::memcpy(&header[8], "OLD\0\0\0\0\0", 8);
        test::writeFile(dir.file(c.memo), header);
        std::int64_t block = 0;
        {
            XBO_dBaseDBF t(dir.file("old.dbf"), "", true, false);
            block = t.xbMemoObject()->moMemoWriteText("kept", 0);
            // Renaming the table renames its memo file too; the memo object follows the new name
            // and still reads its memo.
            t.xbRename(dir.file("newname.dbf"));
            EXPECT_EQ(t.xbMemoObject()->fileName(), dir.file(c.renamed));
            EXPECT_EQ(t.xbMemoObject()->moMemoText(block), "kept");
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.memo)));
        const auto bytes = test::readFile(dir.file(c.renamed));
        // dBase headers get the new name, eight bytes with a NUL. FoxPro's byte 8 stays 0, as its
        // header has no name there.
        if (c.nameInHeader)
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16),
                      std::string("newname\0", 8));
        else
            EXPECT_EQ(bytes[8], 0);
        // Removes the renamed files, so the next case starts from fresh names in the same
        // directory.
        std::filesystem::remove(dir.file("newname.dbf"));
        std::filesystem::remove(dir.file(c.renamed));
    }
}

}  // namespace
}  // namespace voltari
