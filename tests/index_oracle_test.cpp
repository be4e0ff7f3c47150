// Perl's XBase::Index as a test oracle: it reads hand-laid index files in the order their
// blocks say, and reports the files it cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "test_support.h"
#include "xbase_index_oracle.h"

namespace voltari::test {
namespace {

// One NDX block: entries of (child, record, key bytes), count = keys (an interior block's last
// entry is its rightmost child and not counted).
struct Entry {
    // child is the block an interior entry points to (0 in a leaf); record is the record number of
    // a leaf entry.
    std::uint32_t child, record;
    std::vector<std::uint8_t> key;
};

std::vector<std::uint8_t> textKey(const std::string& s) {
    return {s.begin(), s.end()};
}

// The double's eight bytes are copied in host byte order.
std::vector<std::uint8_t> numberKey(double v) {
    std::vector<std::uint8_t> k(8);
    std::memcpy(k.data(), &v, 8);
    return k;
}

// Block 0 is the header, and each entry list becomes the next 512-byte block, so block numbers in
// root and child count from 1.
std::vector<std::uint8_t> ndxFile(std::uint16_t keyLength, std::uint16_t entryLength, bool numeric,
                                  std::uint32_t root,
                                  const std::vector<std::vector<Entry>>& blocks) {
    std::vector<std::uint8_t> bytes(512 * (blocks.size() + 1), 0);
    putLE32(&bytes[0], root);
    // The header holds the root, the block count including the header, the key length, the keys
    // per block (504 / entryLength, e.g. 42 for 12), the numeric flag, the entry length and the
    // expression "K" with its terminating zero.
    putLE32(&bytes[4], static_cast<std::uint32_t>(blocks.size() + 1));
    putLE16(&bytes[12], keyLength);
    putLE16(&bytes[14], static_cast<std::uint16_t>(504 / entryLength));
    putLE16(&bytes[16], numeric ? 1 : 0);
    putLE16(&bytes[18], entryLength);
    std::memcpy(&bytes[24], "K", 2);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        std::uint8_t* block = &bytes[512 * (b + 1)];
        // A block whose first entry has a child is interior, and its count leaves out its last
        // entry; the root of the first case has two entries and a count of 1.
        const bool interior = !blocks[b].empty() && blocks[b][0].child != 0;
        putLE32(block, static_cast<std::uint32_t>(blocks[b].size() - (interior ? 1 : 0)));
        for (std::size_t i = 0; i < blocks[b].size(); ++i) {
            std::uint8_t* e = block + 4 + i * entryLength;
            putLE32(e, blocks[b][i].child);
            putLE32(e + 4, blocks[b][i].record);
            const auto& key = blocks[b][i].key;
            // An empty key leaves its bytes zero, as in a rightmost-child entry.
            if (!key.empty()) std::memcpy(e + 8, key.data(), key.size());
        }
    }
    return bytes;
}

TEST(XbaseIndexOracle, WalksHandLaidNdxFilesInBlockOrder) {
    SKIP_WITHOUT_XBASE_INDEX();
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        std::vector<std::int32_t> order;
    };
    // In the first case root block 3 points to leaves 1 and 2, so walking in block order gives
    // leaf 1's records and then leaf 2's: 5, 2, 9, 1.
    const std::vector<Case> cases = {
        {"two levels of text keys",
         ndxFile(4, 12, false, 3,
                 {{{0, 5, textKey("AAAA")}, {0, 2, textKey("BBBB")}},
                  {{0, 9, textKey("CCCC")}, {0, 1, textKey("DDDD")}},
                  {{1, 0, textKey("BBBB")}, {2, 0, {}}}}),
         {5, 2, 9, 1}},
        {"one leaf of numbers",
         ndxFile(8, 16, true, 1,
                 {{{0, 3, numberKey(-1.5)}, {0, 1, numberKey(2)}, {0, 2, numberKey(7)}}}),
         {3, 1, 2}},
        {"an empty root", ndxFile(4, 12, false, 1, {{}}), {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("k.ndx");
        writeFile(path, c.file);
        std::string error;
        // No tag is given for an NDX file, which holds a single key.
        auto order = xbaseIndexOrder(path, {}, &error);
        ASSERT_TRUE(order.has_value()) << error;
        EXPECT_EQ(*order, c.order);
    }
}

TEST(XbaseIndexOracle, ReportsFilesItCannotRead) {
    SKIP_WITHOUT_XBASE_INDEX();
    TempDir dir;
    std::string error;
    EXPECT_FALSE(xbaseIndexOrder(dir.file("missing.ndx"), {}, &error).has_value());
    EXPECT_NE(error.find("missing.ndx"), std::string::npos) << error;
    // A 100-byte file of zeros, read with a tag name it does not hold.
    writeFile(dir.file("short.cdx"), std::vector<std::uint8_t>(100, 0));
    EXPECT_FALSE(xbaseIndexOrder(dir.file("short.cdx"), "NOSUCHTAG", &error).has_value());
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace voltari::test
