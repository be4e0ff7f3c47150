// CDX page codecs: every tag of the CDX files another xBase program wrote decodes into its
// recorded order and keys, and what we encode decodes back to the same entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "index/cdx.h"
#include "mini_json.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/globals.h"
#include "test_support.h"

namespace voltari {
namespace {

// Fixture directory for this file: each JSON file here records one tag of an index that another
// xBase program wrote, and names that index in its "index_file" member.
const std::string kFixtures = "/work/shared/fixtures/harbour/";

// Reads the whole file and parses it as JSON through a string_view over the same bytes, so the
// byte vector must stay alive until parseJson returns.
test::JsonValue parseJsonFile(const std::string& path) {
    const auto bytes = test::readFile(path);
    return test::parseJson(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Holds a whole CDX file in memory and serves it to the codec through a CDXPageReader, so tests
// can walk pristine fixture bytes or copies they have damaged on purpose.
struct CdxImage {
    std::vector<std::uint8_t> bytes;
    CDXPageReader reader() const {
        // The lambda captures this, so the image must outlive every reader it hands out. A read at
        // or past the end, or at a negative offset, returns 0 bytes. A read near the end is cut
        // short: in a 4096-byte image, offset 4000 with n 512 gives k = 96.
        return [this](std::int64_t offset, std::uint8_t* out, std::int64_t n) -> std::int64_t {
            if (offset < 0 || offset >= static_cast<std::int64_t>(bytes.size())) return 0;
            const std::int64_t k = std::min<std::int64_t>(n, bytes.size() - offset);
            std::memcpy(out, bytes.data() + offset, k);
            return k;
        };
    }
    // Parses kCDXHeaderSize bytes at offset; std::span::subspan requires that many bytes to exist
    // there, so offset must be a real header position.
    CDXHeader header(std::int64_t offset) const {
        return CDXHeader::Parse(std::span(bytes).subspan(offset, kCDXHeaderSize));
    }
    // Collects the entries in the order CDXWalkTag reports them from root. "x.cdx" is the file
    // name that appears in any error the walk raises, which is why the damage test expects "Index
    // file x.cdx is corrupted".
    std::vector<CDXNodeEntry> entries(std::int32_t root, const CDXKeyFormat& format) const {
        std::vector<CDXNodeEntry> out;
        CDXWalkTag(reader(), bytes.size(), root, format, "x.cdx",
                   [&](const CDXNodeEntry& e) { out.push_back(e); });
        return out;
    }
    // Tag name -> header offset, from the directory.
    std::vector<CDXNodeEntry> directory() const {
        // The directory is itself a tag: its root sits in the header at offset 0, and its keys are
        // 10-byte text tag names. Each entry's RecNo carries that tag's header offset, as the
        // parameterised test uses it.
        return entries(header(0).Root, {10, CDXKeyKind::Text});
    }
};

CDXKeyFormat formatOf(const CDXHeader& h, const std::string& keyType) {
    // Only character ("C") tags compare as text; every other recorded key type, such as "N" or
    // "D", is read as binary.
    return {h.KeyLength, keyType == "C" ? CDXKeyKind::Text : CDXKeyKind::Binary};
}

// Turns a recorded seek key into the bytes stored in the index: numbers go through CDXNumberKey,
// dates become a Julian day number encoded the same way, and anything else is used as recorded.
std::string searchKey(const test::JsonValue& key, const std::string& keyType) {
    if (keyType == "N") return CDXNumberKey(key.number);
    if (keyType == "D") {
        const std::string& s = key.text;
        // A date key is YYYYMMDD text: year from characters 0–3, month from 4–5, day from 6–7. For
        // example, "20240131" becomes MDY2Jul(1, 31, 2024). An empty date becomes day 0.
        std::int32_t day =
            s.empty() ? 0
                      : DBFDate().MDY2Jul(std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)),
                                          std::stoi(s.substr(0, 4)));
        return CDXNumberKey(day);
    }
    return key.text;
}

// The seek rule of the recorded program: the first key in reading order that matches (a
// character key over the length given, blanks counting); failing that with softseek the next
// key in reading order.
std::int32_t seek(const std::vector<CDXNodeEntry>& readingOrder, const std::string& key,
                  const std::string& keyType, int keyLength, bool descending, bool soft) {
    // For character keys the stored key is padded with blanks to the tag's key length and then cut
    // to the search key's length. With key length 10, stored "ABC" matches the search "AB" (cut to
    // 2) and also "ABC  " (blanks count). Other key types compare whole.
    auto keyOf = [&](const CDXNodeEntry& e) {
        std::string k = e.Key;
        if (keyType == "C") {
            k.resize(keyLength, ' ');
            k.resize(std::min(k.size(), key.size()));
        }
        return k;
    };
    // An exact match always wins over a soft match, and the earliest in reading order is taken
    // when several records share a key.
    for (const CDXNodeEntry& e : readingOrder)
        if (keyOf(e) == key) return e.RecNo;
    // With no match and softseek off the result is record 0.
    if (!soft) return 0;
    // Softseek takes the first key past the search key in reading order. In a descending tag,
    // reading order runs from high keys to low, so "past" means smaller (c < 0). If every key lies
    // before it, the result is 0.
    for (const CDXNodeEntry& e : readingOrder) {
        int c = keyOf(e).compare(key);
        if (descending ? c < 0 : c > 0) return e.RecNo;
    }
    return 0;
}

// Parameterised by the name of a recorded JSON file in kFixtures.
class CdxFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(CdxFixture, EveryTagWalksInRecordedOrderAndEverySeekLands) {
    const std::string jsonName = GetParam();
    const test::JsonValue recorded = parseJsonFile(kFixtures + jsonName);
    CdxImage image{test::readFile(kFixtures + recorded["index_file"].text)};
    const std::string tag = recorded["tag"].text;

    // Offset 0 is the directory's own header, so 0 doubles as "tag not found". The loop does not
    // break, so if a name repeats, the last one wins.
    std::int32_t headerOffset = 0;
    for (const CDXNodeEntry& e : image.directory())
        if (e.Key == tag) headerOffset = e.RecNo;
    ASSERT_NE(headerOffset, 0) << tag;
    const CDXHeader h = image.header(headerOffset);
    EXPECT_EQ(h.KeyExpr, recorded["expression"].text);
    // A JSON null "for" means the tag has no FOR clause and must parse as an empty ForExpr.
    EXPECT_EQ(h.ForExpr, recorded["for"].kind == test::JsonValue::Null ? "" : recorded["for"].text);
    EXPECT_EQ(h.Unique(), recorded["unique"].boolean);
    EXPECT_EQ(h.Descending, recorded["descending"].boolean);

    const std::string keyType = recorded["key_type"].text;
    // The walk yields entries in stored key order. A descending tag is read back to front, so the
    // list is reversed to get the reading order that "order" and the seek cases are recorded in.
    std::vector<CDXNodeEntry> order = image.entries(h.Root, formatOf(h, keyType));
    if (h.Descending) std::reverse(order.begin(), order.end());
    std::vector<std::int32_t> recnos;
    for (const CDXNodeEntry& e : order) recnos.push_back(e.RecNo);
    std::vector<std::int32_t> expected;
    for (const test::JsonValue& v : recorded["order"].items)
        expected.push_back(static_cast<std::int32_t>(v.number));
    EXPECT_EQ(recnos, expected);

    // Each seek case gives a key, a softseek flag and the record the recorded program landed on;
    // "case" labels the failure message.
    for (const test::JsonValue& s : recorded["seeks"].items) {
        const std::string key = searchKey(s["key"], keyType);
        EXPECT_EQ(seek(order, key, keyType, h.KeyLength, h.Descending, s["softseek"].boolean),
                  static_cast<std::int32_t>(s["recno"].number))
            << s["case"].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Harbour, CdxFixture,
                         ::testing::Values("stock.cdx.ADDED.json", "stock.cdx.INSTOCK.json",
                                           "stock.cdx.PART.json", "stock.cdx.PRICE.json",
                                           "stock.cdx.QTY.json", "stock.cdx.UDESCR.json",
                                           "stock.cdx.UPART.json", "ledger.cdx.ACCT.json",
                                           "ledger.cdx.AMOUNT.json", "ledger.cdx.ENTRY.json"),
                         [](const auto& info) {
                             // Drops the 5-character ".json" and turns dots into underscores so
                             // the result is a valid test name: "stock.cdx.ADDED.json" becomes
                             // "stock_cdx_ADDED".
                             std::string n = info.param.substr(0, info.param.size() - 5);
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(CdxPages, LeafLayoutFollowsKeyLengthAndRecordCount) {
    struct Case {
        int keyLength;
        std::uint32_t maxRecord;
        int bytes, recBits, dupBits;
        std::uint32_t recMask;
    };
    // Each case gives key length, highest record number, bytes per packed entry, record bits,
    // duplicate bits and record mask. The trailing-blank count shares the duplicate width
    // (TrailBits is checked against dupBits). Widths grow with the inputs: 70000 records exceed 16
    // bits, so an 8-byte key needs 4 bytes with 24 record bits. A 16-byte key needs 5 bits to
    // count up to 16 shared bytes. The mask is always (1 << RecBits) - 1, e.g. 0x3FFF for 14 bits.
    for (const Case& c : {Case{10, 400, 3, 16, 4, 0xFFFF}, Case{8, 20000, 3, 16, 4, 0xFFFF},
                          Case{8, 70000, 4, 24, 4, 0xFFFFFF}, Case{16, 100, 3, 14, 5, 0x3FFF},
                          Case{240, 1u << 30, 6, 31, 8, 0x7FFFFFFF}}) {
        CDXLeafLayout l = CDXLeafLayout::For(c.keyLength, c.maxRecord);
        EXPECT_EQ(l.Bytes, c.bytes) << c.keyLength << "/" << c.maxRecord;
        EXPECT_EQ(l.RecBits, c.recBits);
        EXPECT_EQ(l.DupBits, c.dupBits);
        EXPECT_EQ(l.TrailBits, c.dupBits);
        EXPECT_EQ(l.RecMask, c.recMask);
    }
}

TEST(CdxPages, LeafCompressesPrefixesAndFillerAndDecodesBack) {
    const CDXKeyFormat format{10, CDXKeyKind::Text};
    CDXNode node;
    node.Attributes = CDXLeaf;
    node.Left = 1536;
    node.Right = 2560;
    // Entries are key, record and link. Keys must already be in sort order, since each stored key
    // is compressed against the one before it.
    node.Entries = {{"ABC", 3, 3}, {"ABD", 1, 1}, {"ABD", 2, 2}};
    // Highest record 3 with 10-byte keys gives 3-byte entries with 16 record bits and 4 bits each
    // for duplicates and trailing blanks, as in the first layout case above.
    const CDXLeafLayout layout = CDXLeafLayout::For(10, 3);
    std::vector<std::uint8_t> page(kCDXPageSize);
    ASSERT_TRUE(CDXEncodeLeaf(node, format, layout, page));
    // Packed integers: record, duplicates (4 bits), trailing (4 bits) over 3 bytes.
    auto packed = [&](int i) {
        // Reads entry i as a 3-byte little-endian integer; the packed entries start right after
        // the leaf's 24-byte header.
        return page[24 + 3 * i] | (page[25 + 3 * i] << 8) | (page[26 + 3 * i] << 16);
    };
    // Each key loses 7 trailing blanks (10 − 3). "ABC" shares nothing with a predecessor; the
    // first "ABD" shares 2 bytes ("AB") with "ABC"; the second "ABD" shares all 3 with the first.
    EXPECT_EQ(packed(0), 3 | (0 << 16) | (7 << 20));
    EXPECT_EQ(packed(1), 1 | (2 << 16) | (7 << 20));
    EXPECT_EQ(packed(2), 2 | (3 << 16) | (7 << 20));
    // The free space in the 488-byte key area after the header is 488 − 9 (three 3-byte entries) −
    // 4 key bytes ("ABC" plus "D"), that is 475.
    EXPECT_EQ(getLE16(page.data() + 12), 488 - 9 - 4);
    // Only the bytes not shared with the previous key are stored, packed from the end of the page
    // toward the front. So the first key's "ABC" lies at the very end, "D" just before it, and the
    // identical third key adds nothing.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()) + 24 + 488 - 4, 4), "DABC");

    CDXNode back;
    CDXDecodeNode(page, format, back, "t.cdx", 0);
    ASSERT_EQ(back.Entries.size(), 3u);
    EXPECT_EQ(back.Attributes, CDXLeaf);
    EXPECT_EQ(back.Left, 1536);
    EXPECT_EQ(back.Right, 2560);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Entries[i].Key, node.Entries[i].Key);
        EXPECT_EQ(back.Entries[i].RecNo, node.Entries[i].RecNo);
    }
}

TEST(CdxPages, NumberKeysSortAsBytesAndRoundTripThroughBothNodeKinds) {
    // Spans both signs, fractions and extreme magnitudes so that the byte order of the keys is
    // checked against numeric order across zero.
    const std::vector<double> values = {-1e300, -3, -2, -0.5, 0, 1.5, 2, 70000.25, 1e300};
    CDXNode leaf, interior;
    leaf.Attributes = CDXLeafRoot;
    interior.Attributes = CDXInteriorRoot;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string k = CDXNumberKey(values[i]);
        if (i > 0) {
            EXPECT_LT(CDXNumberKey(values[i - 1]), k) << values[i];
        }
        EXPECT_EQ(CDXNumberFromKey(k), values[i]);
        leaf.Entries.push_back(
            {k, static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(i + 1)});
        interior.Entries.push_back(
            {k, static_cast<std::int32_t>(i + 1), 512 * static_cast<std::int32_t>(i + 3)});
    }
    // Negative zero must encode like zero, or the two would sort and seek as different keys.
    EXPECT_EQ(CDXNumberKey(-0.0), CDXNumberKey(0.0));
    const CDXKeyFormat format{8, CDXKeyKind::Binary};
    std::vector<std::uint8_t> page(kCDXPageSize);
    // One page buffer serves both nodes; each encoding overwrites it completely before it is
    // decoded.
    for (const CDXNode* node : {&leaf, &interior}) {
        const bool encoded = node->IsLeaf()
                                 ? CDXEncodeLeaf(*node, format, CDXLeafLayout::For(8, 9), page)
                                 : CDXEncodeInterior(*node, format, page);
        ASSERT_TRUE(encoded);
        CDXNode back;
        CDXDecodeNode(page, format, back, "t.cdx", 0);
        ASSERT_EQ(back.Entries.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(back.Entries[i].Key, node->Entries[i].Key);
            EXPECT_EQ(back.Entries[i].RecNo, node->Entries[i].RecNo);
            EXPECT_EQ(back.Entries[i].Link, node->Entries[i].Link);
        }
    }
}

TEST(CdxPages, GeneralKeysFoldCaseExpandLigaturesAndSurviveTheNodes) {
    // Upper and lower case share primary weights; Æ (198) weighs as A E, ß (223) as S S.
    const std::string ae = CDXGeneralKey("\xC6");
    const std::string plainAe = CDXGeneralKey("AE");
    EXPECT_EQ(ae.substr(0, 2), plainAe.substr(0, 2));
    EXPECT_EQ(CDXGeneralKey("\xDF").substr(0, 2), CDXGeneralKey("SS").substr(0, 2));
    EXPECT_EQ(CDXGeneralKey("abc").substr(0, 3), CDXGeneralKey("ABC").substr(0, 3));
    // Case must fold completely, not only in the leading primary weights; otherwise "Abc" and
    // "abc" would differ.
    EXPECT_EQ(CDXGeneralKey("abc"), CDXGeneralKey("ABC"));
    // An accent is a secondary weight: same primary, a key that sorts after the plain one.
    EXPECT_EQ(CDXGeneralKey("\xE9").substr(0, 1), CDXGeneralKey("e"));
    // Together with the line above, the accented key is the plain key's byte followed by more
    // bytes, so it sorts just after it.
    EXPECT_GT(CDXGeneralKey("\xE9"), CDXGeneralKey("e"));

    const CDXKeyFormat format{20, CDXKeyKind::General};
    CDXNode node;
    node.Attributes = CDXLeafRoot;
    // "Abc" and "abc" give identical general keys, so the leaf must store the second one as a full
    // duplicate; all entries use record 1, matching a layout for a highest record of 1.
    for (const char* text : {"Abc", "abc", "\xC6on", "zz"})
        node.Entries.push_back({CDXGeneralKey(text), 1, 1});
    std::vector<std::uint8_t> page(kCDXPageSize);
    ASSERT_TRUE(CDXEncodeLeaf(node, format, CDXLeafLayout::For(20, 1), page));
    CDXNode back;
    CDXDecodeNode(page, format, back, "t.cdx", 0);
    ASSERT_EQ(back.Entries.size(), node.Entries.size());
    for (std::size_t i = 0; i < node.Entries.size(); ++i)
        EXPECT_EQ(back.Entries[i].Key, node.Entries[i].Key) << i;
}

TEST(CdxPages, HeaderRoundTrip) {
    CDXHeader h;
    h.Root = 3584;
    h.Version = 7;
    h.KeyLength = 25;
    // Unique() and HasFor() are both expected from these option bits after parsing, as checked
    // below.
    h.Options = 0x60 | 0x08 | 0x01;
    h.Descending = true;
    h.Collation = "GENERAL";
    h.Signature = 2;
    h.KeyExpr = "UPPER(DESCR)";
    h.ForExpr = "QTY > 0";
    std::vector<std::uint8_t> bytes(kCDXHeaderSize);
    h.Write(bytes);
    // The two 16-bit values count the key and FOR expressions with their terminating zero:
    // "UPPER(DESCR)" is 12 characters, giving 13, and "QTY > 0" is 7, giving 8.
    EXPECT_EQ(getLE16(bytes.data() + 504), 13);
    EXPECT_EQ(getLE16(bytes.data() + 506), 8);
    const CDXHeader back = CDXHeader::Parse(bytes);
    EXPECT_EQ(back.Root, 3584);
    EXPECT_EQ(back.Version, 7u);
    EXPECT_EQ(back.KeyLength, 25);
    EXPECT_TRUE(back.Unique());
    EXPECT_TRUE(back.HasFor());
    EXPECT_TRUE(back.Descending);
    EXPECT_EQ(back.Collation, "GENERAL");
    EXPECT_EQ(back.KeyExpr, "UPPER(DESCR)");
    EXPECT_EQ(back.ForExpr, "QTY > 0");
}

// Damaged nodes and trees: each ends in "Index file %s is corrupted", never a crash or hang.
TEST(CdxPages, DamagedNodesAndTreesAreReportedAsCorrupted) {
    // Every case damages a fresh copy of this fixture, whose directory root (dir.Root) is a leaf
    // with 10-byte tag names.
    CdxImage good{test::readFile(kFixtures + "stock.cdx")};
    const CDXHeader dir = good.header(0);
    const std::string expected = "Index file x.cdx is corrupted";
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // The PART tag: header at 1536, root 3584 (an interior node over leaves).
    const std::int32_t partRoot = good.header(1536).Root;
    // Offsets used by the cases: header bytes 0–3 hold the root, so root damage goes there. A
    // node's key count is at +2 and its attributes at +0. Interior entries follow a 12-byte node
    // header as a 10-byte key and two big-endian 32-bit numbers, so +12+10+4 and +12+14 both
    // address the first entry's child pointer. 1030 is not a multiple of the 512-byte page.
    const std::vector<Case> cases = {
        {"root past the end", [](auto& b) { putLE32(b.data() + 0, 0x7FFFFE00); }},
        {"root not page aligned", [](auto& b) { putLE32(b.data() + 0, 1030); }},
        {"key count overruns a leaf", [&](auto& b) { putLE16(b.data() + dir.Root + 2, 200); }},
        {"leaf layout wider than its bytes", [&](auto& b) { b[dir.Root + 20] = 30; }},
        {"child past the end",
         [&](auto& b) { putBE32(b.data() + partRoot + 12 + 10 + 4, 0x7FFFFE00); }},
        {"child pointing at its parent",
         [&](auto& b) { putBE32(b.data() + partRoot + 12 + 14, partRoot); }},
        {"interior key count overruns", [&](auto& b) { putLE16(b.data() + partRoot + 2, 40); }},
        {"unknown attributes", [&](auto& b) { putLE16(b.data() + partRoot, 9); }},
    };
    for (const Case& c : cases) {
        // Copying per case keeps each damage from leaking into the next.
        CdxImage image = good;
        c.damage(image.bytes);
        // Both the directory walk and the PART walk run inside the lambda, so damage to either
        // tree must surface as the one corruption message.
        EXPECT_EQ(test::messageOf([&] {
                      image.directory();
                      image.entries(image.header(1536).Root, {10, CDXKeyKind::Text});
                  }),
                  expected)
            << c.what;
    }
}

TEST(CdxPages, FreeListIsCountedAndALoopIsCorruption) {
    std::vector<std::uint8_t> bytes(4096, 0);
    CdxImage image{bytes};
    // A zero head means an empty free list: 0 pages.
    EXPECT_EQ(CDXCountFreeList(image.reader(), 4096, 0, "f.cdx"), 0);
    putLE32(image.bytes.data() + 1536, 2048);
    putLE32(image.bytes.data() + 2048, 0);
    // The chain 1536 → 2048 → 0 counts 2 pages.
    EXPECT_EQ(CDXCountFreeList(image.reader(), 4096, 1536, "f.cdx"), 2);
    // Pointing the second page back at the first makes a loop, which must be reported rather than
    // walked forever. A head of 8192 lies past the 4096-byte image.
    putLE32(image.bytes.data() + 2048, 1536);
    EXPECT_EQ(test::messageOf([&] { CDXCountFreeList(image.reader(), 4096, 1536, "f.cdx"); }),
              "Index file f.cdx is corrupted");
    EXPECT_EQ(test::messageOf([&] { CDXCountFreeList(image.reader(), 4096, 8192, "f.cdx"); }),
              "Index file f.cdx is corrupted");
}

}  // namespace
}  // namespace voltari
