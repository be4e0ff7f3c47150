// dBase IV multiple index (MDX). All integers little-endian. The file is counted in 512-byte
// blocks; a page number is a block number. A node or tag header takes `blocks per node` blocks
// and is `block length` bytes long (2 and 1024 in files this system creates); the header area
// before the first tag block is blocks per node x block length bytes (2048).
//
// File header (block 0)
//   OFFSET SIZE DESCRIPTION
//     0     1   version, 2
//     1     3   date of the last change of the tag table: year mod 100, month, day
//     4    16   the table's base name, at most 8 characters, NUL-terminated
//    20     2   blocks per node
//    22     2   block length in bytes
//    24     1   1: production index
//    25     1   tag table slots, 48
//    26     1   tag table entry length, 32
//    28     2   number of tags
//    32     4   blocks in use (the next free block)
//    44     3   date of creation
//   512    32   slot 0 of the tag table, no tag; its byte 17 holds 1
//   544+32i 32  tag i: header block (4), name (11, NUL-terminated) at 4, number of the next
//               entry at 17 (i + 2), 2 at 19, key type at 20
//
// Tag header (one node length at the tag's header block, zero where not listed)
//   OFFSET SIZE DESCRIPTION
//     0     4   root block
//     8     1   key format: 0x10, + 0x40 unique, + 0x08 descending
//     9     1   key type: "C", "N" or "D"
//    12     2   key length
//    14     2   maximum keys per node
//    18     2   entry length
//    23     1   0x40 when unique
//    24   221   key expression, NUL-terminated
//   245     1   1 when there is a FOR condition
//   246     1   1
//   248     4   first node block allocated for the tag
//   252     4   last node block allocated for the tag
//   762     -   FOR expression, NUL-terminated
//
// Node (one node length)
//   OFFSET SIZE DESCRIPTION
//     0     4   number of keys
//     4     4   the block the tag allocated before this node (0 for the first)
//     8     -   entries of entry length: 4-byte number (record in a leaf, child block in an
//               interior node), then the key
// An interior node holds one entry more than its count: the last holds only the rightmost
// child. A node is interior when the number in the entry after its last key is not 0.
//
// Keys on disk: character keys blank-padded; dates the day number as an 8-byte double (an empty
// date 1E100); numbers 12 bytes: byte 0 decimal exponent + 52 (value 0.d1d2... x 10^exp),
// byte 1 digit positions x 4 + 1 (+ 0x80 when negative), then the digits two to a byte, high
// nibble first: 15 significant digits, trailing zero pairs dropped.
//
// Entry length = key length + 4 rounded up to 4; maximum keys = (block length - 8) / entry
// length - 1. Geometry, counts and block numbers are checked on reading: a damaged file ends in
// "Index file %s is corrupted".
#include "index/mdx.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

constexpr int kTagTable = 544;
constexpr int kExprOffset = 24;
constexpr int kExprRoom = 220;
constexpr int kForOffset = 762;
constexpr double kEmptyDate = 1E100;

std::string upperName(std::string_view name) {
    std::string n(trimTrailingBlanks(name));
    n = xbStrUpperCase(n);
    if (n.size() > 10) n.resize(10);
    return n;
}

double getDouble(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

void putDouble(std::uint8_t* p, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void today(std::uint8_t* p) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    p[0] = static_cast<std::uint8_t>(local.tm_year % 100);
    p[1] = static_cast<std::uint8_t>(local.tm_mon + 1);
    p[2] = static_cast<std::uint8_t>(local.tm_mday);
}

}  // namespace

std::array<std::uint8_t, 12> MDXNumberBytes(double value) {
    std::array<std::uint8_t, 12> out{};
    if (!std::isfinite(value)) value = value > 0 ? 1e300 : (value < 0 ? -1e300 : 0);
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    // Fifteen significant digits, rounded as printf's "%.14e" rounds them (to_chars is
    // specified to give printf's text, and is many times faster): d.dddddddddddddde+XX.
    char digits[16];
    int count = 0;
    int exponent = 0;
    if (magnitude != 0) {
        char text[40];
        const auto result =
            std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14);
        digits[count++] = text[0];
        std::memcpy(digits + 1, text + 2, 14);
        count = 15;
        int e = 0;
        std::from_chars(text + 18, result.ptr, e);
        exponent = (text[17] == '-' ? -e : e) + 1;
        if (exponent > 15) {
            exponent = 15;
            std::memset(digits, '9', 15);
        }
        if (exponent < -52) count = 0;
    }
    if (count == 0) exponent = 0;
    if (count > 0) digits[count++] = '0';
    while (count >= 2 && digits[count - 1] == '0' && digits[count - 2] == '0') count -= 2;
    out[0] = static_cast<std::uint8_t>(exponent + 52);
    out[1] = static_cast<std::uint8_t>(count * 4 + 1 + (negative && count > 0 ? 0x80 : 0));
    for (int i = 0; i < count; ++i) {
        const auto d = static_cast<std::uint8_t>(digits[i] - '0');
        out[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
    return out;
}

double MDXNumberFromBytes(const std::uint8_t* bytes) {
    const int exponent = static_cast<int>(bytes[0]) - 52;
    const int positions = std::min((bytes[1] & 0x7F) >> 2, 20);
    double value = 0;
    for (int i = 0; i < positions; ++i) {
        const int d = i % 2 == 0 ? bytes[2 + i / 2] >> 4 : bytes[2 + i / 2] & 0x0F;
        value = value * 10 + d;
    }
    // The powers a key can need, computed once by the same pow: a call per key cost more than
    // the rest of decoding it.
    static const std::array<double, 96> powers = [] {
        std::array<double, 96> p{};
        for (int k = 0; k < 96; ++k) p[k] = std::pow(10.0, k - 80);
        return p;
    }();
    const int k = exponent - positions;
    value *= k >= -80 && k < 16 ? powers[static_cast<std::size_t>(k + 80)] : std::pow(10.0, k);
    return (bytes[1] & 0x80) ? -value : value;
}

// ---------------------------------------------------------------------------------------------
// XBobjMDXTag

XBobjMDXTag::XBobjMDXTag(XBobjMDXFile& file, std::string_view tagName, std::int32_t headerBlock)
    : XBobjIndexTag(file, upperName(tagName), headerBlock), Mdx(file) {
    FormatName = "MDX";
    KeyStrWidth = 10;
    if (headerBlock == -1) {
        HeaderPage = Mdx.GetAvailPage();
        HeaderChanged = true;
        Loaded = true;
    } else {
        TagLoad();
        if (!Loaded) Mdx.Corrupted = true;
    }
}

XBobjMDXTag::~XBobjMDXTag() {
    if (Loaded) Shutdown();
}

void XBobjMDXTag::TagLoad() {
    Loaded = false;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(Mdx.BlockLength));
    if (HeaderPage <= 0 || !Mdx.PageRead(HeaderPage, h)) return;
    const std::int64_t blocks = Mdx.DiskFile->xbFileSize() / kMDXBlockSize;
    const auto root = static_cast<std::int32_t>(getLE32(h.data()));
    const int keyLength = getLE16(h.data() + 12);
    const int maxKeys = getLE16(h.data() + 14);
    const int entry = getLE16(h.data() + 18);
    const char type = static_cast<char>(h[9]);
    // In 64 bits: the root and the two 16-bit numbers come from the file.
    if (root <= 0 || std::int64_t{root} + Mdx.BlocksPerNode > blocks) return;
    if (type != 'C' && type != 'N' && type != 'D') return;
    if (keyLength < 1 || entry < keyLength + 4 || maxKeys < 1 ||
        8 + (std::int64_t{maxKeys} + 1) * entry > Mdx.BlockLength)
        return;
    if ((type == 'N' && keyLength != 12) || (type == 'D' && keyLength != 8)) return;
    const char* expr = reinterpret_cast<const char*>(h.data() + kExprOffset);
    KeyExpr.assign(expr, strnlen(expr, kExprRoom));
    if (KeyExpr.empty()) return;
    RootPage = root;
    KeyType = type;
    KeyLength = static_cast<std::int16_t>(keyLength);
    MaxKeys = static_cast<std::int16_t>(maxKeys);
    EntrySize = static_cast<std::int16_t>(entry);
    UniqueKey = h[23] != 0;
    Ascending = (h[8] & 0x08) == 0;
    InvertCompare = !Ascending;
    FirstBlock = static_cast<std::int32_t>(getLE32(h.data() + 248));
    LastBlock = static_cast<std::int32_t>(getLE32(h.data() + 252));
    HasFor = h[245] != 0;
    if (HasFor && Mdx.BlockLength > kForOffset) {
        const char* forText = reinterpret_cast<const char*>(h.data() + kForOffset);
        ForExpr.assign(forText, strnlen(forText, Mdx.BlockLength - kForOffset));
    }
    PostTagExpression();
    if (HasFor) PostTagFilter();
    Loaded = true;
}

void XBobjMDXTag::TagStore() {
    if (!HeaderChanged) return;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(Mdx.BlockLength), 0);
    putLE32(h.data(), static_cast<std::uint32_t>(RootPage));
    h[8] = static_cast<std::uint8_t>(0x10 | (UniqueKey ? 0x40 : 0) | (Ascending ? 0 : 0x08));
    h[9] = static_cast<std::uint8_t>(KeyType);
    putLE16(h.data() + 12, static_cast<std::uint16_t>(KeyLength));
    putLE16(h.data() + 14, static_cast<std::uint16_t>(MaxKeys));
    putLE16(h.data() + 18, static_cast<std::uint16_t>(EntrySize));
    h[23] = UniqueKey ? 0x40 : 0;
    std::memcpy(h.data() + kExprOffset, KeyExpr.data(),
                std::min<std::size_t>(KeyExpr.size(), kExprRoom));
    h[245] = HasFor ? 1 : 0;
    h[246] = 1;
    putLE32(h.data() + 248, static_cast<std::uint32_t>(FirstBlock));
    putLE32(h.data() + 252, static_cast<std::uint32_t>(LastBlock));
    if (HasFor && Mdx.BlockLength > kForOffset)
        std::memcpy(h.data() + kForOffset, ForExpr.data(),
                    std::min<std::size_t>(ForExpr.size(), Mdx.BlockLength - kForOffset - 1));
    Mdx.PageWrite(HeaderPage, h);
    HeaderChanged = false;
}

std::int32_t XBobjMDXTag::NewRoot() {
    if (Mdx.DiskFile && !HeaderChanged) {
        std::uint8_t bytes[4];
        if (Mdx.DiskFile->xbRead(static_cast<std::int64_t>(HeaderPage) * kMDXBlockSize, bytes, 4) !=
            4)
            Corrupt(static_cast<std::int64_t>(HeaderPage) * kMDXBlockSize);
        const auto root = static_cast<std::int32_t>(getLE32(bytes));
        if (root <= 0) Corrupt(static_cast<std::int64_t>(HeaderPage) * kMDXBlockSize);
        RootPage = root;
    }
    return RootPage;
}

void XBobjMDXTag::AdjustValue(TxbVariant& value, bool trim) {
    if (KeyType == 'C') {
        if (value.VarType != TxbVariantType::xbvtText) value.PutString(value.GetString());
        if (trim) value.TrimR();
        if (KeyLength > 0 && value.Length > KeyLength) value.CheckBuffer(KeyLength);
        return;
    }
    if (KeyType == 'D') {
        double day = value.VarType == TxbVariantType::xbvtDate ? value.GetDate() : value.GetFloat();
        if (day < 0.1) day = kEmptyDate;
        value.PutFloat(day);
        return;
    }
    const auto bytes = MDXNumberBytes(value.GetFloat());
    value.PutFloat(MDXNumberFromBytes(bytes.data()));
}

void XBobjMDXTag::encodeKey(const TxbVariant& key, std::uint8_t* out) const {
    if (KeyType == 'C') {
        std::memset(out, ' ', KeyLength);
        // An empty key has no bytes to copy (and may have no buffer at all).
        if (key.Length > 0) std::memcpy(out, key.Data.get(), std::min<int>(key.Length, KeyLength));
    } else if (KeyType == 'D') {
        putDouble(out, key.GetFloat());
    } else {
        const auto bytes = MDXNumberBytes(key.GetFloat());
        std::memcpy(out, bytes.data(), 12);
    }
}

void XBobjMDXTag::decodeKey(const std::uint8_t* in, XBobjIndexKeyData& key) const {
    if (KeyType == 'C') {
        int n = in[0] == 0 ? 0 : KeyLength;
        while (n > 0 && in[n - 1] == ' ') --n;
        key.PutString(std::string_view(reinterpret_cast<const char*>(in), n));
    } else if (KeyType == 'D') {
        key.PutFloat(getDouble(in));
    } else {
        key.PutFloat(MDXNumberFromBytes(in));
    }
}

void XBobjMDXTag::boundKey(XBobjIndexKeyData& key) const {
    if (KeyType == 'C')
        key.PutString(Ascending ? "\377" : "");
    else
        key.PutFloat(Ascending ? 1.7E308 : 1.7E-308);
}

bool XBobjMDXTag::KeyAdd(const XBobjIndexKeyData& key) {
    XBobjIndexKeyData copy;
    copy.AssignLinks(key);
    copy.RecNo = 0;
    return XBobjIndexTag::KeyAdd(copy);
}

std::int32_t XBobjMDXTag::takeBlock() {
    const std::int32_t block = Mdx.GetAvailPage();
    if (FirstBlock == 0) FirstBlock = block;
    LastBlock = block;
    HeaderChanged = true;
    return block;
}

void XBobjMDXTag::writeNode(std::int32_t block, const XBobjIndexKey& page, int from, int to,
                            bool interior, std::int32_t previous) {
    std::vector<std::uint8_t> node(static_cast<std::size_t>(Mdx.BlockLength), 0);
    const int entries = to - from;
    putLE32(node.data(), static_cast<std::uint32_t>(interior ? entries - 1 : entries));
    putLE32(node.data() + 4, static_cast<std::uint32_t>(previous));
    for (int i = 0; i < entries; ++i) {
        const XBobjIndexKeyData& e = *page.At(from + i);
        std::uint8_t* p = node.data() + 8 + i * EntrySize;
        putLE32(p, static_cast<std::uint32_t>(e.Link));
        if (!interior || i < entries - 1) encodeKey(e, p + 4);
    }
    Mdx.PageWrite(block, node);
}

bool XBobjMDXTag::PageLoad(std::int32_t pageNo, XBobjIndexKey& page) {
    std::vector<std::uint8_t> node(static_cast<std::size_t>(Mdx.BlockLength));
    const std::int64_t at = static_cast<std::int64_t>(pageNo) * kMDXBlockSize;
    if (pageNo <= 0 || !Mdx.PageRead(pageNo, node)) Corrupt(at);
    const std::uint32_t count = getLE32(node.data());
    if (count > static_cast<std::uint32_t>(MaxKeys)) Corrupt(at);
    const int n = static_cast<int>(count);
    const bool interior = getLE32(node.data() + 8 + n * EntrySize) != 0;
    page.PageType = interior ? XBsetPageType::Node : XBsetPageType::Leaf;
    page.LeftPage = static_cast<std::int32_t>(getLE32(node.data() + 4));
    for (int i = 0; i < n + (interior ? 1 : 0); ++i) {
        const std::uint8_t* p = node.data() + 8 + i * EntrySize;
        auto entry = NewEntry();
        if (i < n)
            decodeKey(p + 4, *entry);
        else
            boundKey(*entry);
        entry->RecNo = 0;
        entry->Link = static_cast<std::int32_t>(getLE32(p));
        if (interior && entry->Link <= 0) Corrupt(at + 8 + i * EntrySize);
        page.Add(std::move(entry));
    }
    return true;
}

bool XBobjMDXTag::PageStore(XBobjIndexKey& page) {
    const bool interior = !page.IsLeaf();
    auto splitPoint = [&] {
        const int count = page.Count();
        return count > MaxKeys ? count - count / 2 : count;
    };
    for (int split = splitPoint(); split < page.Count(); split = splitPoint()) {
        const std::int32_t previous = LastBlock;
        const std::int32_t fresh = takeBlock();
        writeNode(fresh, page, 0, split, interior, previous);
        XBobjIndexKeyData up;
        up.AssignLinks(*page.At(split - 1));
        up.Link = fresh;
        page.AddNodeKey(up);
        for (int i = 0; i < split; ++i) page.FreeOne(page.At(0));
    }
    writeNode(page.PageNo, page, 0, page.Count(), interior, std::max(page.LeftPage, 0));
    return true;
}

bool XBobjMDXTag::IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                              std::string_view forExpr, bool ascending, bool unique) {
    XBobjIndexTag::IndexTagNew(upperName(tagName), keyExpr, forExpr, ascending, unique);
    InvertCompare = !ascending;
    if (!KeyHandler) return false;
    TxbVariant value(256);
    bool ok = true;
    SolveExpression(value, ok);
    switch (value.VarType) {
        case TxbVariantType::xbvtFloat:
            KeyType = 'N';
            KeyLength = 12;
            break;
        case TxbVariantType::xbvtDate:
            KeyType = 'D';
            KeyLength = 8;
            break;
        default: {
            KeyType = 'C';
            const int length = value.VarType == TxbVariantType::xbvtBoolean
                                   ? 1
                                   : static_cast<int>(value.GetString().size());
            // A node must hold at least two keys.
            if (length > (Mdx.BlockLength - 8) / 3 - 4) xbError(_xbErrIndexKey);
            KeyLength = static_cast<std::int16_t>(std::max(length, 1));
        }
    }
    EntrySize = static_cast<std::int16_t>((KeyLength + 4 + 3) / 4 * 4);
    MaxKeys = static_cast<std::int16_t>((Mdx.BlockLength - 8) / EntrySize - 1);
    FirstBlock = LastBlock = 0;
    std::vector<std::uint8_t> zero(static_cast<std::size_t>(Mdx.BlockLength), 0);
    Mdx.PageWrite(HeaderPage, zero);
    DoIndex();
    return true;
}

void XBobjMDXTag::DoIndex() {
    XBO_dBaseFld* table = Mdx.Owner;
    XBobjSortMDX sorter(*this, KeyType == 'C' ? pCollateTable : nullptr);
    if (table) {
        table->xbHdrRead();
        const std::int64_t count = table->recordCount();
        table->xbStatusUpdate(ProgressBegin, ProgressIndexRead, count);
        XBobjIndexKeyData key(256);
        table->xbForEachRecord([&](std::int32_t record) {
            if (HasFor && !ForExpr.empty() && !SolveFilter()) return;
            BuildKey(key, record);
            sorter.AddKey(key, record);
            table->xbStatusUpdate(ProgressIndexRead, record, 0);
        });
        table->xbStatusUpdate(ProgressEnd, 0, 0);
        table->xbStatusUpdate(ProgressBegin, ProgressIndexWrite, count);
    }
    RootPage = IndexFile.BuildPages([&] { return sorter.WriteTree(); });
    if (table) table->xbStatusUpdate(ProgressEnd, 0, 0);
    HeaderChanged = true;
    TagStore();
}

// ---------------------------------------------------------------------------------------------
// XBobjSortMDX

XBobjSortMDX::XBobjSortMDX(XBobjMDXTag& tag, const TxbCollateTable* collate)
    : TxbSort(tag.KeyType == 'C' ? tag.KeyLength + 1 : 9, tag.UniqueKey, tag.Ascending, collate),
      Tag(tag) {}

std::int32_t XBobjSortMDX::writeLevel(std::size_t level, bool interior) {
    Level& l = Levels[level];
    const std::int32_t previous = Tag.LastBlock;
    const std::int32_t block = Tag.takeBlock();
    putLE32(l.node.data(), static_cast<std::uint32_t>(interior ? l.count - 1 : l.count));
    putLE32(l.node.data() + 4, static_cast<std::uint32_t>(previous));
    Tag.Mdx.PageWrite(block, l.node);
    return block;
}

void XBobjSortMDX::add(std::size_t level, const std::uint8_t* key, std::int32_t number) {
    if (level == Levels.size()) {
        Levels.emplace_back();
        Levels.back().node.assign(static_cast<std::size_t>(Tag.Mdx.BlockLength), 0);
    }
    Level& l = Levels[level];
    const int entry = Tag.EntrySize;
    if (l.count == Tag.MaxKeys) {
        const std::int32_t block = writeLevel(level, level > 0);
        std::vector<std::uint8_t> last(l.node.begin() + 8 + (l.count - 1) * entry + 4,
                                       l.node.begin() + 8 + l.count * entry);
        add(level + 1, last.data(), block);
        Level& again = Levels[level];
        std::fill(again.node.begin(), again.node.end(), 0);
        again.count = 0;
    }
    Level& cur = Levels[level];
    std::uint8_t* p = cur.node.data() + 8 + cur.count * entry;
    putLE32(p, static_cast<std::uint32_t>(number));
    std::memcpy(p + 4, key, Tag.KeyLength);
    ++cur.count;
}

std::int32_t XBobjSortMDX::WriteTree() {
    TxbVariant key(256);
    std::int32_t record = 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Tag.KeyLength));
    XBO_dBaseFld* table = Tag.Mdx.Owner;
    while (GetNextKey(key, record)) {
        Tag.encodeKey(key, bytes.data());
        add(0, bytes.data(), record);
        ++Written;
        if (table) table->xbStatusUpdate(ProgressIndexWrite, Written, 0);
    }
    if (Levels.empty()) {
        const std::int32_t block = Tag.takeBlock();
        Tag.Mdx.PageWrite(block, std::vector<std::uint8_t>(Tag.Mdx.BlockLength, 0));
        return block;
    }
    std::int32_t root = 0;
    for (std::size_t level = 0; level < Levels.size(); ++level) {
        Level& l = Levels[level];
        if (l.count == 0) continue;
        const std::int32_t block = writeLevel(level, level > 0);
        if (level + 1 == Levels.size()) {
            root = block;
        } else {
            const int entry = Tag.EntrySize;
            std::vector<std::uint8_t> last(l.node.begin() + 8 + (l.count - 1) * entry + 4,
                                           l.node.begin() + 8 + l.count * entry);
            add(level + 1, last.data(), block);
        }
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// XBobjMDXFile

XBobjMDXFile::XBobjMDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite,
                           bool shared, bool create, bool overwrite)
    : XBobjIndexFile(table) {
    DiskFile = IndexFileOpen(table, name, ".mdx", readWrite, shared, create, overwrite);
    if (!DiskFile) return;
    const std::int64_t size = DiskFile->xbFileSize();
    if (size > kMDXBlockSize) {
        std::uint8_t h[kMDXBlockSize];
        DiskFile->xbRead(0, h, kMDXBlockSize);
        BlocksPerNode = getLE16(h + 20);
        BlockLength = getLE16(h + 22);
        const int count = getLE16(h + 28);
        // The geometry is checked before the header area is sized from it: two stray 16-bit
        // numbers multiply past an int.
        if (BlocksPerNode < 1 || BlocksPerNode > 32 ||
            BlockLength != BlocksPerNode * kMDXBlockSize) {
            Corrupted = true;
            return;
        }
        HeaderArea = BlocksPerNode * BlockLength;
        // The tag table must lie inside the header area just sized (a small area holds none).
        if (size < HeaderArea || (count > 0 && count > maxTags())) {
            Corrupted = true;
            return;
        }
        std::vector<std::uint8_t> area(static_cast<std::size_t>(HeaderArea));
        DiskFile->xbRead(0, area.data(), HeaderArea);
        ResetAvailPage();
        try {
            for (int i = 0; i < count && !Corrupted; ++i) {
                const std::uint8_t* e = area.data() + kTagTable + 32 * i;
                const auto block = static_cast<std::int32_t>(getLE32(e));
                // -1 asks the tag to make a new header: from the file it is damage.
                if (block <= 0) {
                    Corrupted = true;
                    break;
                }
                const char* tagName = reinterpret_cast<const char*>(e + 4);
                auto tag = std::make_unique<XBobjMDXTag>(
                    *this, std::string(tagName, strnlen(tagName, 11)), block);
                if (!Corrupted) TagList.Add(std::move(tag));
            }
        } catch (const EXbaseError&) {
            Corrupted = true;
        } catch (...) {
            // The base destructor would close the tags after this object is gone.
            TagList.FreeAll();
            throw;
        }
    } else if (!create) {
        Corrupted = true;
    } else {
        createHeader();
    }
    if (!Corrupted && table) {
        std::filesystem::path mine(DiskFile->fileName());
        std::filesystem::path theirs(table->fileName());
        if (xbStrUpperCase(mine.replace_extension(theirs.extension()).string()) ==
            xbStrUpperCase(theirs.string()))
            table->xbSetProductionIndex();
    }
    OpenOK = !Corrupted;
}

void XBobjMDXFile::createHeader() {
    BlockLength = 1024;
    HeaderArea = 2048;
    BlocksPerNode = 2;
    NextAvailPage = 4;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(HeaderArea), 0);
    h[0] = 2;
    today(h.data() + 1);
    today(h.data() + 44);
    std::string base =
        Owner ? ExtractFileNameOnly(Owner->fileName()) : ExtractFileNameOnly(IndexName);
    if (base.size() > 8) base.resize(8);
    std::memcpy(h.data() + 4, base.data(), base.size());
    putLE16(h.data() + 20, 2);
    putLE16(h.data() + 22, 1024);
    h[24] = 1;
    h[25] = kMDXTagSlots;
    h[26] = 32;
    putLE32(h.data() + 32, 4);
    h[512 + 17] = 1;
    DiskFile->xbTruncate(0);
    DiskFile->xbWrite(0, h.data(), static_cast<std::int64_t>(h.size()));
}

XBobjMDXFile::~XBobjMDXFile() {
    // The tags write their paths first: a split on the way takes blocks.
    TagList.FreeAll();
    if (!TagTableChanged || !DiskFile) return;
    try {
        std::vector<std::uint8_t> area(static_cast<std::size_t>(HeaderArea));
        if (DiskFile->xbRead(0, area.data(), HeaderArea) != HeaderArea) return;
        today(area.data() + 1);
        putLE16(area.data() + 28, 0);
        const std::int64_t blocks =
            NextAvailPage >= 0 ? NextAvailPage : DiskFile->xbFileSize() / kMDXBlockSize;
        putLE32(area.data() + 32, static_cast<std::uint32_t>(blocks));
        // The tag count is what the tag table holds.
        int count = 0;
        while (count < maxTags() && getLE32(area.data() + kTagTable + 32 * count) != 0) ++count;
        putLE16(area.data() + 28, static_cast<std::uint16_t>(count));
        DiskFile->xbWrite(0, area.data(), HeaderArea);
    } catch (const std::exception&) {
    }
}

void XBobjMDXFile::writeTagTable() {
    std::vector<std::uint8_t> area(static_cast<std::size_t>(HeaderArea), 0);
    DiskFile->xbRead(0, area.data(), HeaderArea);
    putLE16(area.data() + 28, static_cast<std::uint16_t>(TagCount()));
    std::fill(area.begin() + 512, area.end(), 0);
    area[512 + 17] = 1;
    for (int i = 0; i < TagCount(); ++i) {
        auto* tag = static_cast<XBobjMDXTag*>(TagByNumber(i));
        std::uint8_t* e = area.data() + kTagTable + 32 * i;
        if (i > 0) e[17 - 32] = static_cast<std::uint8_t>(i + 1);
        putLE32(e, static_cast<std::uint32_t>(tag->HeaderPage));
        std::memcpy(e + 4, tag->TagName.data(), std::min<std::size_t>(tag->TagName.size(), 10));
        e[19] = 2;
        e[20] = static_cast<std::uint8_t>(tag->KeyType);
    }
    if (TagCount() > 0) area[kTagTable + 32 * (TagCount() - 1) + 17] = 0;
    DiskFile->xbWrite(0, area.data(), HeaderArea);
    TagTableChanged = true;
}

bool XBobjMDXFile::AddTag(std::string_view tagName, std::string_view keyExpr,
                          std::string_view forExpr, bool ascending, bool unique) {
    const std::string name = upperName(tagName);
    if (XBobjIndexTag* old = TagByName(name)) TagList.FreeOne(old);
    if (TagCount() >= maxTags()) return false;
    auto owned = std::make_unique<XBobjMDXTag>(*this, name, -1);
    XBobjMDXTag* tag = owned.get();
    int at = 0;
    while (at < TagCount() && xbStrUpperCase(TagByNumber(at)->TagName) < name) ++at;
    TagList.Insert(at, std::move(owned));
    bool built = false;
    try {
        built = tag->IndexTagNew(name, keyExpr, forExpr, ascending, unique);
    } catch (...) {
        TagList.FreeOne(tag);
        writeTagTable();
        throw;
    }
    if (!built) TagList.FreeOne(tag);
    writeTagTable();
    return built;
}

bool XBobjMDXFile::DeleteTag(std::string_view tagName) {
    XBobjIndexTag* tag = TagByName(upperName(tagName));
    if (!tag) return false;
    TagList.FreeOne(tag);
    writeTagTable();
    if (TagCount() == 0) Reindex();
    return true;
}

std::int32_t XBobjMDXFile::GetAvailPage() {
    if (NextAvailPage < 0) ResetAvailPage();
    const std::int32_t block = NextAvailPage;
    NextAvailPage += BlocksPerNode;
    return block;
}

std::int32_t XBobjMDXFile::ResetAvailPage() {
    FlushPageBatch();
    const std::int64_t size = DiskFile ? DiskFile->xbFileSize() : HeaderArea;
    NextAvailPage = static_cast<std::int32_t>((size + kMDXBlockSize - 1) / kMDXBlockSize);
    return NextAvailPage;
}

bool XBobjMDXFile::PageRead(std::int64_t page, std::span<std::uint8_t> buffer) {
    return XBobjIndexFile::PageRead(page * kMDXBlockSize, buffer);
}

bool XBobjMDXFile::PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) {
    return XBobjIndexFile::PageWrite(page * kMDXBlockSize, buffer);
}

void XBobjMDXFile::Reindex() {
    if (!DiskFile) return;
    // A caller that holds the file's index lock already excludes every other writer.
    const bool ownLock = DiskFile->lockCount() == 0;
    if (ownLock && !DiskFile->xbLockFile()) xbError(_xbErrLockFailed, {IndexName});
    ScopeExit unlock([&] {
        if (ownLock) DiskFile->xbUnLock();
    });
    for (const auto& tag : TagList) tag->TagClose();
    // Shortening needs the whole file; under a caller's index lock the old pages past the
    // rebuilt ones stay as unused space.
    if (DiskFile->FileFullyLocked()) DiskFile->xbTruncate(HeaderArea);
    NextAvailPage = HeaderArea / kMDXBlockSize;
    for (const auto& t : TagList) {
        auto* tag = static_cast<XBobjMDXTag*>(t.get());
        tag->HeaderPage = GetAvailPage();
        tag->FirstBlock = tag->LastBlock = 0;
        tag->HeaderChanged = true;
        tag->TagStore();
        tag->DoIndex();
    }
    writeTagTable();
}

}  // namespace voltari
