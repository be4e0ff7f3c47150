/*
 * Reads and writes dBase NDX files, which hold one tag each in fixed-size blocks. Block 0 is the
 * tag header; every other block is a node with a 4-byte key count followed by entries of child
 * link, record number and key. XBobjNDXTag loads and stores the header and nodes, splitting an
 * overfull page in PageStore. XBobjNDXFile turns page numbers into byte offsets and hands out new
 * blocks counted from the end of the file. XBobjSortNdx builds the whole tree bottom-up from
 * sorted keys for DoIndex, which AddTag and Reindex use.
 */
#include "index/ndx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#include "expr/expression.h"
#include "storage/bytes.h"
#include "storage/dbf_fields.h"
#include "storage/disk_file_retry.h"
#include "storage/globals.h"

namespace voltari {

namespace {

// Page n starts at byte n * kBlock. The offsets below are header fields in block 0: root block,
// blocks in use, key length, most keys per block, key type (0 text, 1 number), entry length,
// unique flag and the key expression.
constexpr int kBlock = XBobjNDXTag::BlockSize;
constexpr int kRootOffset = 0;
constexpr int kBlocksOffset = 4;
constexpr int kKeyLengthOffset = 12;
constexpr int kMaxKeysOffset = 14;
constexpr int kKeyTypeOffset = 16;
constexpr int kEntryLengthOffset = 18;
constexpr int kUniqueOffset = 23;
constexpr int kExprOffset = 24;
// The longest character key of the format; longer key values are cut to it.
constexpr int kMaxKeyLength = 100;
// Bytes of a numeric key in an entry of a tag created here (the double and 4 zero bytes).
constexpr int kNumericKeyBytes = 12;

// The double is stored little-endian as two 32-bit halves, low half first; putDouble writes the
// same form.
double getDouble(const std::uint8_t* p) {
    const std::uint64_t bits = std::uint64_t{getLE32(p)} | std::uint64_t{getLE32(p + 4)} << 32;
    return std::bit_cast<double>(bits);
}

void putDouble(std::uint8_t* p, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    putLE32(p, static_cast<std::uint32_t>(bits));
    putLE32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Entry length for key bytes: key + 8, rounded up to a multiple of 4.
int entryLengthFor(int keyBytes) {
    // The 8 extra bytes are the child link and the record number. For example, 10 key bytes give
    // (10 + 11) / 4 * 4 = 20, and 12 numeric key bytes also give 20.
    return (keyBytes + 8 + 3) / 4 * 4;
}

// Locks the whole file for as long as it lives, when the file is shared.
class WholeFileLock {
  public:
    explicit WholeFileLock(XBobjNDXFile& file) : File(file) {
        // A file that is not shared, or has no disk file, is not locked, and the destructor then
        // unlocks nothing.
        if (!File.DiskFile || !File.DiskFile->isShared()) return;
        if (!retryLock([this] { return File.DiskFile->xbLockFile(); }))
            xbError(_xbErrLockFailed, {File.IndexName});
        Locked = true;
    }
    ~WholeFileLock() {
        if (Locked) File.DiskFile->xbUnLock();
    }
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;

  private:
    XBobjNDXFile& File;
    bool Locked = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// XBobjNDXTag

XBobjNDXTag::XBobjNDXTag(XBobjNDXFile& file, std::string_view tagName, std::int32_t headerBlock)
    : XBobjIndexTag(file, tagName, headerBlock) {
    FormatName = "NDX";
    KeyStrWidth = 1;
    // A new tag has its header in block 0 and is marked changed, so the header gets written; any
    // other tag is read at once.
    if (headerBlock == -1) {
        HeaderPage = 0;
        HeaderChanged = true;
    } else {
        TagLoad();
    }
}

XBobjNDXTag::~XBobjNDXTag() {
    Shutdown();
}

XBobjNDXFile& XBobjNDXTag::ndx() {
    return static_cast<XBobjNDXFile&>(IndexFile);
}

void XBobjNDXTag::setGeometry(int keyBytes) {
    KeyBytesInEntry = keyBytes;
    EntrySize = static_cast<std::int16_t>(entryLengthFor(keyBytes));
    // Keys per block is 504 / EntrySize. For example, a 20-byte entry gives 25 keys and a HalfPage
    // of 12.
    MaxKeys = static_cast<std::int16_t>(504 / EntrySize);
    HalfPage = static_cast<std::int16_t>(MaxKeys / 2);
}

void XBobjNDXTag::AdjustValue(TxbVariant& value, bool trim) {
    switch (value.VarType) {
        case TxbVariantType::xbvtBoolean:
            value.PutString(value.GetBoolean() ? "T" : "F");
            break;
        case TxbVariantType::xbvtDate: {
            const std::int32_t day = value.GetDate();
            // A day number below 1 (an empty date) becomes EmptyDateKey, matching EncodeKey.
            value.PutFloat(day < 1 ? EmptyDateKey : static_cast<double>(day));
            break;
        }
        case TxbVariantType::xbvtText:
            if (trim) value.TrimR();
            break;
        default:
            break;
    }
}

void XBobjNDXTag::EncodeKey(const TxbVariant& key, std::uint8_t* out) const {
    // Text is padded with blanks. A number is padded with zeros, so a 12-byte numeric key holds
    // the double followed by 4 zero bytes.
    std::memset(out, NumericKeys() ? 0 : ' ', static_cast<std::size_t>(KeyBytesInEntry));
    if (NumericKeys()) {
        double number = 0;
        // Any other value type, such as text in a numeric tag, is stored as 0.
        if (key.VarType == TxbVariantType::xbvtFloat || key.VarType == TxbVariantType::xbvtBinary)
            number = key.GetFloat();
        else if (key.VarType == TxbVariantType::xbvtDate)
            number = key.GetDate() < 1 ? EmptyDateKey : key.GetDate();
        putDouble(out, number);
        return;
    }
    const auto bytes = key.Bytes();
    // Text is cut to KeyLength bytes; for text tags KeyBytesInEntry equals KeyLength
    // (setGeometry), so the copy stays inside the key.
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), std::min<std::size_t>(bytes.size(), KeyLength));
}

void XBobjNDXTag::decideKeyType() {
    // The header knows text from numbers; only the expression tells a date from a number.
    const char stored = KeyType;
    // Without a compiled key, or when evaluating it throws, the type read from the header stays.
    if (!KeyHandler) return;
    TxbVariant value;
    try {
        bool ok = true;
        SolveExpression(value, ok);
    } catch (const EXbaseException&) {
        return;
    }
    if (stored != 'C' && value.VarType == TxbVariantType::xbvtDate) KeyType = 'D';
}

bool XBobjNDXTag::IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                              std::string_view forExpr, bool ascending, bool unique) {
    XBobjIndexTag::IndexTagNew(tagName, keyExpr, forExpr, ascending, unique);
    // The key expression must have compiled; the rest of the build evaluates it.
    if (!KeyHandler) xbError(_xbErrIndexKey);
    // Always ascending on disk; the flag is only remembered.
    InvertCompare = false;
    // The format cannot keep a FOR condition: the build indexes every record and a reopened
    // file knows of none, so applying it to record updates alone would make the index
    // disagree with itself. It is dropped.
    HasFor = false;
    ForExpr.clear();
    ForHandler.reset();
    XBO_dBaseFld* table = IndexFile.Owner;
    TxbVariant value;
    bool ok = true;
    // The key type and width come from the expression's value for the current record. Text of
    // length 0 gets a 1-byte key, and text of length 150 gets a 100-byte key.
    SolveExpression(value, ok);
    switch (value.VarType) {
        case TxbVariantType::xbvtFloat:
            KeyType = 'N';
            KeyLength = 8;
            setGeometry(kNumericKeyBytes);
            break;
        case TxbVariantType::xbvtDate:
            KeyType = 'D';
            KeyLength = 8;
            setGeometry(8);
            break;
        case TxbVariantType::xbvtBoolean:
            KeyType = 'C';
            KeyLength = 1;
            setGeometry(1);
            break;
        default:
            KeyType = 'C';
            KeyLength = static_cast<std::int16_t>(std::clamp(value.Length, 1, kMaxKeyLength));
            setGeometry(KeyLength);
            break;
    }
    // The header block is zeroed before any node block is taken.
    std::array<std::uint8_t, kBlock> block{};
    IndexFile.PageWrite(HeaderPage, block);
    HeaderChanged = true;
    // An empty table gets an empty leaf (count 0) as its root at the next free block, which is
    // block 1 after AddTag.
    if (!table || table->recordCount() == 0) {
        RootPage = IndexFile.GetAvailPage();
        IndexFile.PageWrite(RootPage, block);
        TagStore();
    } else {
        DoIndex();
    }
    return true;
}

void XBobjNDXTag::DoIndex() {
    XBO_dBaseFld& table = *IndexFile.Owner;
    // The header is reread so recordCount reflects the table as it is now.
    table.xbHdrRead();
    const std::int64_t count = table.recordCount();
    XBobjSortNdx sorter(*this);
    table.xbStatusUpdate(ProgressBegin, ProgressIndexRead, count);
    // Every record is indexed: the format keeps no FOR condition.
    XBobjIndexKeyData key(256);
    table.xbForEachRecord([&](std::int32_t record) {
        BuildKey(key, record);
        // Long text is cut to the key length, so the sorter orders keys as the blocks will hold
        // them.
        if (key.VarType == TxbVariantType::xbvtText && key.Length > KeyLength)
            key.CheckBuffer(KeyLength);
        sorter.AddKey(key, record);
        table.xbStatusUpdate(ProgressIndexRead, record, 0);
    });
    table.xbStatusUpdate(ProgressEnd, 0, 0);
    RootPage = IndexFile.BuildPages([&] { return sorter.WriteTree(); });
    // The header's root and block count change with the build, so it is written again.
    HeaderChanged = true;
    TagStore();
}

bool XBobjNDXTag::KeyAdd(const XBobjIndexKeyData& key) {
    XBobjIndexKeyData copy;
    copy.AssignLinks(key);
    // Entries of this tag keep RecNo at 0, as PageLoad builds them.
    copy.RecNo = 0;
    // A text longer than the key is stored cut; the tree must hold what the block will.
    if (copy.VarType == TxbVariantType::xbvtText && copy.Length > KeyLength)
        copy.CheckBuffer(KeyLength);
    return XBobjIndexTag::KeyAdd(copy);
}

std::int32_t XBobjNDXTag::NewRoot() {
    // Another program may have grown a new root since the header was read.
    std::array<std::uint8_t, kBlock> header;
    // Without a disk file, or when the header cannot be read, the cached RootPage is returned
    // unchanged. A root outside blocks 1 to FileBlocks() - 1 is marked corrupt.
    if (IndexFile.DiskFile && IndexFile.PageRead(HeaderPage, header)) {
        const std::uint32_t root = getLE32(header.data() + kRootOffset);
        if (root < 1 || root >= static_cast<std::uint32_t>(ndx().FileBlocks()))
            Corrupt(std::int64_t{HeaderPage} * kBlock + kRootOffset);
        RootPage = static_cast<std::int32_t>(root);
    }
    return RootPage;
}

bool XBobjNDXTag::PageLoad(std::int32_t pageNo, XBobjIndexKey& page) {
    const std::int64_t at = std::int64_t{pageNo} * kBlock;
    // Block 0 is the header; a block past the end of the file is a damaged link.
    if (pageNo < 1 || pageNo >= ndx().FileBlocks()) Corrupt(at);
    std::array<std::uint8_t, kBlock> buf;
    if (!IndexFile.PageRead(pageNo, buf)) Corrupt(at);
    const std::uint32_t count = getLE32(buf.data());
    if (count > static_cast<std::uint32_t>(MaxKeys)) Corrupt(at);
    // The first entry's child link tells an interior block from a leaf: leaves store 0 there.
    const bool interior = getLE32(buf.data() + 4) != 0;
    page.PageType = interior ? XBsetPageType::Node : XBsetPageType::Leaf;
    // An interior block holds one more child than its key count.
    const int entries = static_cast<int>(count) + (interior ? 1 : 0);
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t* p = buf.data() + 4 + i * EntrySize;
        const std::uint32_t child = getLE32(p);
        const bool extra = interior && i == entries - 1;
        // The rightmost child of a full block may end the block: nothing after it is read.
        const std::uint32_t record = extra ? 0 : getLE32(p + 4);
        if (interior && child == 0) Corrupt(at + 4 + i * EntrySize);
        auto entry = NewEntry();
        if (NumericKeys()) {
            // The extra child gets a key above every real key (NumericUpperBound, or "\377" for
            // text) so searches past the last key descend into it.
            entry->PutFloat(extra ? NumericUpperBound : getDouble(p + 8));
        } else if (extra) {
            entry->PutString("\377");
        } else {
            const std::uint8_t* key = p + 8;
            // A first byte of 0 is an empty key. Otherwise trailing blanks and NULs are trimmed,
            // so "AB  " with a KeyLength of 4 loads as "AB".
            int len = key[0] == 0 ? 0 : KeyLength;
            while (len > 0 && (key[len - 1] == ' ' || key[len - 1] == 0)) --len;
            entry->PutString(std::string_view(reinterpret_cast<const char*>(key), len));
        }
        entry->RecNo = 0;
        // Link is the child block in an interior block and the record number in a leaf.
        entry->Link = static_cast<std::int32_t>(interior ? child : record);
        page.Add(std::move(entry));
    }
    return true;
}

void XBobjNDXTag::writeBlock(const XBobjIndexKey& page, int from, int to, bool interior,
                             std::int32_t block) {
    std::array<std::uint8_t, kBlock> buf{};
    // The count written excludes an interior block's rightmost child, which carries no key.
    const int keys = (to - from) - (interior && to > from ? 1 : 0);
    putLE32(buf.data(), static_cast<std::uint32_t>(keys));
    for (int i = from; i < to; ++i) {
        const XBobjIndexKeyData& e = *page.At(i);
        std::uint8_t* p = buf.data() + 4 + (i - from) * EntrySize;
        putLE32(p, interior ? static_cast<std::uint32_t>(e.Link) : 0);
        // The rightmost child of an interior block carries nothing else: in a full block its
        // link may end the block.
        if (interior && i == to - 1) break;
        // Leaf entries put the record at +4 with child 0; interior entries put the child at 0 with
        // record 0.
        putLE32(p + 4, interior ? 0 : static_cast<std::uint32_t>(e.Link));
        EncodeKey(e, p + 8);
    }
    IndexFile.PageWrite(block, buf);
}

bool XBobjNDXTag::PageStore(XBobjIndexKey& page) {
    const bool interior = !page.IsLeaf();
    auto storedKeys = [&] { return page.Count() - (interior ? 1 : 0); };
    // Worked example with MaxKeys 25. An interior page with 27 entries (26 keys) gives half = 27 -
    // 13 = 14. Entries 0 to 13 go to a new block whose rightmost child is entry 13's link. Entry
    // 13's key rises with a link to that block, and the page keeps 13 entries. The loop repeats
    // while the page is still too full.
    while (storedKeys() > MaxKeys) {
        // The first half goes to a new block and its last key up into the parent: a leaf keeps
        // that key, an interior block keeps only its child as the new block's rightmost link.
        const int count = page.Count();
        const int half = count - count / 2;
        const std::int32_t left = IndexFile.GetAvailPage();
        writeBlock(page, 0, half, interior, left);
        auto up = page.At(half - 1)->CloneLinks();
        up->RecNo = 0;
        up->Link = left;
        for (int i = 0; i < half; ++i) page.FreeOne(page.At(0));
        // The cursor moves with the entries that stayed, and is clamped to 0 if it pointed into
        // the part moved out.
        page.CurIndex = std::max(page.CurIndex - half, 0);
        page.AddNodeKey(*up);
    }
    // A page never stored before gets the next free block.
    if (page.PageNo == 0) page.PageNo = IndexFile.GetAvailPage();
    writeBlock(page, 0, page.Count(), interior, page.PageNo);
    return true;
}

void XBobjNDXTag::TagLoad() {
    const std::int64_t at = std::int64_t{HeaderPage} * kBlock;
    std::array<std::uint8_t, kBlock> h{};
    if (!IndexFile.PageRead(HeaderPage, h)) Corrupt(at);
    RootPage = static_cast<std::int32_t>(getLE32(h.data() + kRootOffset));
    KeyLength = static_cast<std::int16_t>(getLE16(h.data() + kKeyLengthOffset));
    MaxKeys = static_cast<std::int16_t>(getLE16(h.data() + kMaxKeysOffset));
    const std::uint16_t type = getLE16(h.data() + kKeyTypeOffset);
    EntrySize = static_cast<std::int16_t>(getLE16(h.data() + kEntryLengthOffset));
    // Only type 0 (text) and type 1 (number) exist in the header; a date tag is told apart
    // afterwards by decideKeyType.
    if (type > 1) Corrupt(at + kKeyTypeOffset);
    KeyType = type == 1 ? 'N' : 'C';
    if (KeyLength < 1 || (type == 1 && KeyLength != 8) || KeyLength > kBlock - 16)
        Corrupt(at + kKeyLengthOffset);
    // An entry needs room for its 8 bytes of links plus the key.
    if (EntrySize < KeyLength + 8 || EntrySize > kBlock - 8) Corrupt(at + kEntryLengthOffset);
    // A full interior block, its keys and the rightmost child's link, must fit in the block.
    if (MaxKeys < 2 || 4 + MaxKeys * EntrySize + 4 > kBlock) Corrupt(at + kMaxKeysOffset);
    if (RootPage < 1 || RootPage >= ndx().FileBlocks()) Corrupt(at + kRootOffset);
    // The key bytes stored per entry follow the header's key length. For a numeric tag written
    // with 12-byte entries this is 8, and the last 4 bytes stay zero because writeBlock clears the
    // whole block.
    KeyBytesInEntry = KeyLength;
    HalfPage = static_cast<std::int16_t>(MaxKeys / 2);
    // Only bit 0 of the unique byte is read.
    UniqueKey = h[kUniqueOffset] & 1;
    // Tags are always ascending on disk.
    Ascending = true;
    InvertCompare = false;
    const auto* expr = reinterpret_cast<const char*>(h.data() + kExprOffset);
    // The expression ends at the first NUL or at the end of the block.
    KeyExpr.assign(expr, strnlen(expr, kBlock - kExprOffset));
    PostTagExpression();
    // decideKeyType needs the key handler that PostTagExpression sets up, so it must come second.
    decideKeyType();
    HeaderChanged = false;
}

void XBobjNDXTag::TagStore() {
    std::array<std::uint8_t, kBlock> h{};
    putLE32(h.data() + kRootOffset, static_cast<std::uint32_t>(RootPage));
    // The blocks-in-use field is the page counter when it is known, and otherwise the file's
    // current length in blocks.
    const std::int32_t next =
        IndexFile.NextAvailPage >= 0 ? IndexFile.NextAvailPage : ndx().FileBlocks();
    putLE32(h.data() + kBlocksOffset, static_cast<std::uint32_t>(next));
    // Numeric and date keys are both recorded as 8 bytes of type 1.
    putLE16(h.data() + kKeyLengthOffset, static_cast<std::uint16_t>(NumericKeys() ? 8 : KeyLength));
    putLE16(h.data() + kMaxKeysOffset, static_cast<std::uint16_t>(MaxKeys));
    putLE16(h.data() + kKeyTypeOffset, NumericKeys() ? 1 : 0);
    putLE16(h.data() + kEntryLengthOffset, static_cast<std::uint16_t>(EntrySize));
    h[kUniqueOffset] = UniqueKey ? 1 : 0;
    // The expression is cut to leave at least one zero byte at the end of the block, which TagLoad
    // relies on to find where it ends.
    std::memcpy(h.data() + kExprOffset, KeyExpr.data(),
                std::min<std::size_t>(KeyExpr.size(), kBlock - kExprOffset - 1));
    IndexFile.PageWrite(HeaderPage, h);
    HeaderChanged = false;
}

// ---------------------------------------------------------------------------------------------
// XBobjNDXFile

XBobjNDXFile::XBobjNDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite,
                           bool shared, bool create, bool overwrite)
    : XBobjIndexFile(table) {
    DiskFile = IndexFileOpen(table, name, ".ndx", readWrite, shared, create, overwrite);
    if (!DiskFile) return;
    // A newly created empty file has no tag until AddTag; its counter starts at 0.
    if (create && DiskFile->xbFileSize() == 0) {
        NextAvailPage = 0;
        OpenOK = true;
        return;
    }
    try {
        const std::string base = std::filesystem::path(IndexName).stem().string();
        // The tag is named after the file name without its extension, so "CUST.NDX" gives "CUST".
        // A header that fails to load marks the file Corrupted and leaves OpenOK false.
        TagList.Add(std::make_unique<XBobjNDXTag>(*this, base, 0));
    } catch (const EXbaseError&) {
        Corrupted = true;
        return;
    }
    // A counter of -1 means the next block is taken from the file length on first use.
    NextAvailPage = -1;
    OpenOK = true;
}

XBobjNDXFile::~XBobjNDXFile() {
    TagList.FreeAll();
}

XBobjNDXTag* XBobjNDXFile::tag() const {
    return TagList.Count() ? static_cast<XBobjNDXTag*>(TagList[0]) : nullptr;
}

std::int32_t XBobjNDXFile::FileBlocks() const {
    const std::int64_t size = DiskFile ? DiskFile->xbFileSize() : 0;
    // A partial last block counts as a whole one, and the result is capped at the largest int32.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((size + kBlock - 1) / kBlock, 0x7FFFFFFF));
}

bool XBobjNDXFile::AddTag(std::string_view tagName, std::string_view keyExpr,
                          std::string_view forExpr, bool ascending, bool unique) {
    TagList.FreeAll();
    // The header sits at block 0, and the counter is set to 1 so the first node goes to block 1.
    NextAvailPage = 0;
    auto tag = std::make_unique<XBobjNDXTag>(*this, tagName, -1);
    NextAvailPage = 1;
    auto* t = static_cast<XBobjNDXTag*>(TagList.Add(std::move(tag)));
    t->IndexTagNew(tagName, keyExpr, forExpr, ascending, unique);
    // True is returned whatever IndexTagNew does; failures come through xbError.
    return true;
}

std::int32_t XBobjNDXFile::GetAvailPage() {
    // An unknown counter (-1) is first set from the file length.
    if (NextAvailPage < 0) ResetAvailPage();
    // The header counts the blocks in use: another program takes its next block from there.
    if (XBobjNDXTag* t = tag()) t->HeaderChanged = true;
    return NextAvailPage++;
}

std::int32_t XBobjNDXFile::ResetAvailPage() {
    FlushPageBatch();
    // A file whose length is not whole blocks gets its next block after the partial one.
    NextAvailPage = std::max(FileBlocks(), 1);
    return NextAvailPage;
}

bool XBobjNDXFile::PageRead(std::int64_t page, std::span<std::uint8_t> buffer) {
    return XBobjIndexFile::PageRead(page * kBlock, buffer);
}

bool XBobjNDXFile::PageWrite(std::int64_t page, std::span<const std::uint8_t> buffer) {
    return XBobjIndexFile::PageWrite(page * kBlock, buffer);
}

void XBobjNDXFile::Zap() {
    XBobjNDXTag* t = tag();
    if (!t || !DiskFile) return;
    // The lock is held until Zap returns.
    WholeFileLock lock(*this);
    t->TagClose();
    // The file is cut to two blocks: the header, and block 1 as an empty root leaf. New nodes then
    // start at block 2.
    DiskFile->xbTruncate(2 * kBlock);
    t->RootPage = 1;
    NextAvailPage = 2;
    t->TagStore();
    std::array<std::uint8_t, kBlock> block{};
    // The header is stored before the empty root block is written.
    PageWrite(1, block);
}

void XBobjNDXFile::Reindex() {
    XBobjNDXTag* t = tag();
    if (!t || !DiskFile) return;
    // Zap releases its own lock on return, so the rebuild takes the lock again.
    Zap();
    WholeFileLock lock(*this);
    // The rebuild reuses blocks from 1 on, so the empty root leaf left by Zap is overwritten.
    NextAvailPage = 1;
    if (Owner) t->DoIndex();
}

// ---------------------------------------------------------------------------------------------
// XBobjSortNdx

XBobjSortNdx::XBobjSortNdx(XBobjNDXTag& tag)
    : TxbSort(std::min(tag.KeyLength + 1, static_cast<int>(MaxKeyLength)), tag.UniqueKey, true,
              pCollateTable),
      Tag(tag),
      Encoded(static_cast<std::size_t>(tag.KeyBytes())) {}

std::int32_t XBobjSortNdx::writeBlock(Level& level, bool interior) {
    const std::int32_t block = Tag.IndexFile.GetAvailPage();
    // An interior level's last entry is its rightmost child, so it is not counted as a key.
    const int keys = level.count - (interior && level.count > 0 ? 1 : 0);
    putLE32(level.block.data(), static_cast<std::uint32_t>(keys));
    if (interior && level.count > 0) {
        // The rightmost child carries no key.
        std::uint8_t* last = level.block.data() + 4 + (level.count - 1) * Tag.EntrySize;
        // Only that entry's child link survives; its record and key bytes are cleared.
        std::memset(last + 4, 0, static_cast<std::size_t>(Tag.EntrySize - 4));
    }
    Tag.IndexFile.PageWrite(block, level.block);
    return block;
}

void XBobjSortNdx::add(std::size_t index, const std::uint8_t* key, std::uint32_t record,
                       std::uint32_t child) {
    // A missing level is added on demand, one above the highest so far.
    if (index >= Levels.size()) {
        // 31 levels of at least two children hold more keys than a file can address.
        if (Levels.size() >= 31) Tag.Corrupt(0);
        Levels.emplace_back();
    }
    // A full level is written out before the new entry goes in. Its last key and the written block
    // number go up to the next level, which may fill and cascade the same way. With MaxKeys 25,
    // the 26th leaf key writes a leaf of 25 keys.
    if (Levels[index].count >= Tag.MaxKeys) {
        Level& full = Levels[index];
        const std::uint8_t* last = full.block.data() + 4 + (full.count - 1) * Tag.EntrySize;
        std::array<std::uint8_t, 256> upKey{};
        std::memcpy(upKey.data(), last + 8, static_cast<std::size_t>(Tag.KeyBytes()));
        const std::int32_t written = writeBlock(full, index > 0);
        full.block.fill(0);
        full.count = 0;
        add(index + 1, upKey.data(), 0, static_cast<std::uint32_t>(written));
    }
    Level& level = Levels[index];
    std::uint8_t* p = level.block.data() + 4 + level.count * Tag.EntrySize;
    putLE32(p, child);
    // A leaf entry (child 0) carries the record; an interior entry carries the child and record 0.
    putLE32(p + 4, child ? 0 : record);
    std::memcpy(p + 8, key, static_cast<std::size_t>(Tag.KeyBytes()));
    ++level.count;
}

std::int32_t XBobjSortNdx::WriteTree() {
    XBO_dBaseFld* table = Tag.IndexFile.Owner;
    auto status = [table](int code, std::int64_t a, std::int64_t b) {
        if (table) table->xbStatusUpdate(code, a, b);
    };
    status(ProgressBegin, ProgressIndexWrite, KeyCount);
    TxbVariant key;
    std::int32_t record = 0;
    std::int64_t written = 0;
    // Keys come out of the sorter in order and are packed into the leaf level, which pushes full
    // blocks upward.
    while (GetNextKey(key, record)) {
        Tag.EncodeKey(key, Encoded.data());
        add(0, Encoded.data(), static_cast<std::uint32_t>(record), 0);
        status(ProgressIndexWrite, ++written, 0);
    }
    status(ProgressEnd, 0, 0);

    // With no keys at all, one empty leaf is written as the root.
    if (Levels.empty()) Levels.emplace_back();
    std::int32_t root = 0;
    // The partly filled levels are flushed from the bottom up: each one's block is linked into the
    // level above with its last key, and the top level's block becomes the root. The loop bound is
    // rechecked each pass because add may create a new level. Worked example with MaxKeys 25 and
    // 26 keys: the final leaf (1 key) joins level 1, which is then written as the root with 1 key
    // and 2 children.
    for (std::size_t i = 0; i < Levels.size(); ++i) {
        Level& level = Levels[i];
        std::array<std::uint8_t, 256> upKey{};
        if (level.count > 0) {
            const std::uint8_t* last = level.block.data() + 4 + (level.count - 1) * Tag.EntrySize;
            std::memcpy(upKey.data(), last + 8, static_cast<std::size_t>(Tag.KeyBytes()));
        }
        const std::int32_t block = writeBlock(level, i > 0);
        if (i + 1 == Levels.size()) {
            root = block;
        } else {
            add(i + 1, upKey.data(), 0, static_cast<std::uint32_t>(block));
        }
    }
    return root;
}

}  // namespace voltari
