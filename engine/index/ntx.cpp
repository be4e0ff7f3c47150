#include "index/ntx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "expr/expression.h"
#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

constexpr int kHeaderSize = 1024;
constexpr int kExprOffset = 22;
constexpr int kExprSize = 256;
constexpr int kForOffset = 282;
constexpr int kMaxKeyLength = 250;

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The key of a number field straight from its text, as AdjustValue would make it from the
// parsed value: digits zero-padded to the width, each digit complemented (92 - c) for a
// negative number. Only for text as a writer formats it (blanks, an optional "-", digits, the
// point where the decimals put it) with at most 15 significant digits, whose value survives
// the trip through a double; false for anything else.
bool numberKeyFromText(std::string_view text, int decimals, char* out) {
    const int width = static_cast<int>(text.size());
    const int point = decimals > 0 ? width - decimals - 1 : width;
    if (point < 1) return false;
    int i = 0;
    while (i < point && text[i] == ' ') out[i++] = '0';
    bool negative = false;
    if (i < point && text[i] == '-') {
        negative = true;
        out[i++] = '0';
    }
    if (i == point) return false;  // no integer digit
    int significant = 0;
    bool nonZero = false;
    for (; i < width; ++i) {
        const char c = text[i];
        if (i == point) {
            if (c != '.') return false;
            out[i] = c;
            continue;
        }
        if (c < '0' || c > '9') return false;
        nonZero = nonZero || c != '0';
        if (nonZero) ++significant;
        out[i] = c;
    }
    if (significant > 15) return false;
    // "-0.00" is zero, which is not negative.
    if (negative && nonZero)
        for (int k = 0; k < width; ++k)
            if (out[k] != '.') out[k] = static_cast<char>(92 - out[k]);
    return true;
}

// As many keys as leave room for one more item and its offset (the rightmost child of an
// interior page) after the key count, rounded down to an even number: the numbers other
// programs write (50 keys of 10 bytes, 54 of 8, 72 of 4).
int maxKeysFor(int keyLength) {
    const int keys = 1022 / (keyLength + 10) - 1;
    return keys - (keys & 1);
}

// Item i's offset within a page as we write it.
int itemOffset(int maxKeys, int entrySize, int i) {
    return 2 * maxKeys + 4 + i * entrySize;
}

// An empty page: no keys, the offset table in place.
void preparePage(std::uint8_t* page, int maxKeys, int entrySize) {
    std::memset(page, 0, XBobjNTXTag::PageSize);
    for (int i = 0; i <= maxKeys; ++i) put16(page + 2 + 2 * i, itemOffset(maxKeys, entrySize, i));
}

std::string cString(const std::uint8_t* p, std::size_t max) {
    std::size_t n = 0;
    while (n < max && p[n]) ++n;
    return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XBobjNTXTag

XBobjNTXTag::XBobjNTXTag(XBobjNTXFile& file, std::string_view tagName, std::int32_t headerPage)
    : XBobjIndexTag(file, tagName, headerPage) {
    FormatName = "NTX";
    KeyStrWidth = -1;
    InteriorKeysAreEntries = true;
    // A page decodes the same wherever it is reached from, so clean pages may be kept; the
    // header's version counter tells when another program changed the file.
    PageCacheOn = true;
    if (headerPage == -1) {
        HeaderPage = 0;
        HeaderChanged = true;
    } else {
        TagLoad();
    }
}

XBobjNTXTag::~XBobjNTXTag() {
    Shutdown();
}

XBobjNTXFile& XBobjNTXTag::ntx() {
    return static_cast<XBobjNTXFile&>(IndexFile);
}

void XBobjNTXTag::setGeometry() {
    KeyLength = static_cast<std::int16_t>(std::clamp<int>(KeyLength, 1, kMaxKeyLength));
    EntrySize = static_cast<std::int16_t>(KeyLength + 8);
    MaxKeys = static_cast<std::int16_t>(maxKeysFor(KeyLength));
    HalfPage = static_cast<std::int16_t>(MaxKeys / 2);
}

void XBobjNTXTag::AdjustValue(TxbVariant& value, bool trim) {
    switch (value.VarType) {
        case TxbVariantType::xbvtBoolean:
            value.PutString(value.GetBoolean() ? "T" : "F");
            break;
        case TxbVariantType::xbvtDate: {
            const std::int32_t day = value.GetDate();
            // The empty date is stored as blanks, as other programs write it.
            value.PutString(day < 1 ? std::string() : DTOS(day));
            break;
        }
        case TxbVariantType::xbvtFloat: {
            const double number = value.GetFloat();
            const int width = KeyLength > 0 ? KeyLength : 18;
            const int decimals = KeyLength > 0 ? Decimals : 4;
            auto text =
                formatDbfNumber(std::abs(static_cast<long double>(number)), width, decimals);
            std::string digits;
            if (text) {
                digits = *text;
            } else {
                // Too wide for the key: the largest magnitude the key can hold.
                digits.assign(static_cast<std::size_t>(width), '9');
                if (decimals > 0 && decimals < width - 1) digits[width - decimals - 1] = '.';
            }
            for (char& c : digits) {
                if (c == ' ') c = '0';
                if (number < 0 && c >= '0' && c <= '9') c = static_cast<char>(92 - c);
            }
            value.PutString(digits);
            break;
        }
        default:
            break;
    }
    if (value.VarType == TxbVariantType::xbvtText) {
        if (trim) value.TrimR();
        if (IndexFile.GeneralCollate) value.UpperCase();
    }
}

bool XBobjNTXTag::FieldKey(XBobjIndexKeyData& key) {
    if (!IsExactly<XBobjNTXTag>()) return false;
    XBO_dBaseFld& table = *IndexFile.Owner;
    const std::string_view bytes = table.fieldBytes(KeyFieldNo);
    switch (KeyFieldType) {
        case 'C':
            return TextFieldKey(key);
        case 'N':
        case 'F': {
            if (KeyType != 'N' || static_cast<int>(bytes.size()) != KeyLength ||
                KeyFieldDecimals != Decimals)
                return false;
            std::array<char, kMaxKeyLength> digits;
            if (!numberKeyFromText(bytes, Decimals, digits.data())) return false;
            key.PutString({digits.data(), bytes.size()});
            return true;
        }
        default:
            return false;
    }
}

void XBobjNTXTag::decideKeyType() {
    KeyType = 'C';
    if (!KeyHandler) return;
    TxbVariant value;
    try {
        bool ok = true;
        SolveExpression(value, ok);
    } catch (const EXbaseException&) {
        return;
    }
    if (value.VarType == TxbVariantType::xbvtFloat) KeyType = 'N';
    if (value.VarType == TxbVariantType::xbvtDate) KeyType = 'D';
}

bool XBobjNTXTag::IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                              std::string_view forExpr, bool ascending, bool unique) {
    XBobjIndexTag::IndexTagNew(tagName, keyExpr, forExpr, ascending, unique);
    if (!KeyHandler) xbError(_xbErrIndexKey);
    InvertCompare = !ascending;
    XBO_dBaseFld* table = IndexFile.Owner;
    TxbVariant value;
    bool ok = true;
    SolveExpression(value, ok);
    Decimals = 0;
    switch (value.VarType) {
        case TxbVariantType::xbvtFloat: {
            KeyType = 'N';
            KeyLength = 18;
            Decimals = 4;
            const std::string name(trimBlanks(keyExpr));
            if (const int n = table ? table->xbFieldNo(name) : 0) {
                const char type = table->xbFieldType(n);
                if (type == 'N' || type == 'F') {
                    KeyLength = static_cast<std::int16_t>(table->xbFieldLength(n));
                    Decimals = static_cast<std::int16_t>(table->xbFieldDecimals(n));
                }
            }
            break;
        }
        case TxbVariantType::xbvtDate:
            KeyType = 'D';
            KeyLength = 8;
            break;
        case TxbVariantType::xbvtBoolean:
            KeyType = 'C';
            KeyLength = 1;
            break;
        default:
            KeyType = 'C';
            KeyLength = static_cast<std::int16_t>(std::min<int>(value.Length, kMaxKeyLength));
            break;
    }
    setGeometry();
    std::array<std::uint8_t, PageSize> page{};
    IndexFile.PageWrite(HeaderPage, page);
    HeaderChanged = true;
    if (!table || table->recordCount() == 0) {
        RootPage = IndexFile.GetAvailPage();
        preparePage(page.data(), MaxKeys, EntrySize);
        IndexFile.PageWrite(RootPage, page);
        TagStore();
    } else {
        DoIndex();
    }
    return true;
}

void XBobjNTXTag::DoIndex() {
    XBO_dBaseFld& table = *IndexFile.Owner;
    table.xbHdrRead();
    const std::int64_t count = table.recordCount();
    XBobjSortNTX sorter(*this, static_cast<std::int32_t>(count));
    table.xbStatusUpdate(ProgressBegin, ProgressIndexRead, count);
    // The key is evaluated once per record, on the record in the run buffer.
    XBobjIndexKeyData key(256);
    table.xbForEachRecord([&](std::int32_t record) {
        if (HasFor && !SolveFilter()) return;
        BuildKey(key, record);
        if (key.VarType == TxbVariantType::xbvtText && key.Length > KeyLength)
            key.CheckBuffer(KeyLength);
        sorter.AddKey(key, record);
        table.xbStatusUpdate(ProgressIndexRead, record, 0);
    });
    table.xbStatusUpdate(ProgressEnd, 0, 0);
    RootPage = IndexFile.BuildPages([&] { return sorter.WriteTree(); });
    HeaderChanged = true;
    TagStore();
}

std::int32_t XBobjNTXTag::NewRoot() {
    // Version counter and root offset in one read.
    std::uint8_t bytes[6];
    if (ntx().readHeader(HeaderPage + 2, bytes)) {
        const std::uint32_t root = le32(bytes + 2);
        if (root < static_cast<std::uint32_t>(kHeaderSize) || root > 0x7FFFFC00u)
            Corrupt(HeaderPage + 4);
        RootPage = static_cast<std::int32_t>(root);
        CheckPageStamp(std::uint64_t{root} << 16 | le16(bytes));
    }
    return RootPage;
}

bool XBobjNTXTag::PageLoad(std::int32_t pageNo, XBobjIndexKey& page) {
    std::array<std::uint8_t, PageSize> buf;
    if (pageNo < kHeaderSize || !IndexFile.PageRead(pageNo, buf)) Corrupt(pageNo);
    const int n = le16(buf.data());
    if (n > MaxKeys) Corrupt(pageNo);
    auto item = [&](int i) -> const std::uint8_t* {
        const int off = le16(buf.data() + 2 + 2 * i);
        if (off < 2 + 2 * (n + 1) || off + EntrySize > PageSize) Corrupt(pageNo + 2 + 2 * i);
        return buf.data() + off;
    };
    const bool interior = le32(item(0)) != 0;
    page.PageType = interior ? XBsetPageType::Node : XBsetPageType::Leaf;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = item(i);
        auto entry = NewEntry();
        const std::uint8_t* key = p + 8;
        int len = key[0] == 0 ? 0 : KeyLength;
        while (len > 0 && key[len - 1] == ' ') --len;
        entry->PutString(std::string_view(reinterpret_cast<const char*>(key), len));
        const std::uint32_t child = le32(p);
        const std::uint32_t record = le32(p + 4);
        if (interior && child == 0) Corrupt(pageNo + (p - buf.data()));
        // Every entry names a record; a leaf has no children. A record number a signed count
        // cannot hold would read as the end of the order.
        if (record == 0 || record > 0x7FFFFFFFu || (!interior && child != 0))
            Corrupt(pageNo + (p - buf.data()));
        entry->RecNo = static_cast<std::int32_t>(record);
        entry->Link = static_cast<std::int32_t>(interior ? child : record);
        page.Add(std::move(entry));
    }
    XBobjIndexKey* parent = page.Parent;
    auto parentEntry = [&]() -> const XBobjIndexKeyData& {
        if (parent->CurIndex < 0 || parent->CurIndex >= parent->Count()) Corrupt(parent->PageNo);
        return *parent->At(parent->CurIndex);
    };
    if (interior) {
        const std::uint32_t child = le32(item(n));
        if (child == 0) Corrupt(pageNo);
        std::unique_ptr<XBobjIndexKeyData> extra;
        if (!parent || n == 0) {
            extra = NewEntry();
            extra->PutString("\377");
        } else {
            extra = NewEntry();
            extra->AssignLinks(parentEntry());
        }
        extra->Link = static_cast<std::int32_t>(child);
        page.Add(std::move(extra));
    } else if (parent) {
        bool rightmost = true;
        for (const XBobjIndexKey* p = parent; p; p = p->Parent)
            if (p->CurIndex != p->Count() - 1) rightmost = false;
        if (!rightmost) {
            auto borrowed = NewEntry();
            borrowed->AssignLinks(parentEntry());
            borrowed->Link = borrowed->RecNo;
            page.Add(std::move(borrowed));
            page.Borrowed = true;
        }
    }
    return true;
}

void XBobjNTXTag::writeEntries(const XBobjIndexKey& page, int from, int to, int keys, bool interior,
                               std::int32_t offset) {
    std::array<std::uint8_t, PageSize> buf;
    preparePage(buf.data(), MaxKeys, EntrySize);
    put16(buf.data(), static_cast<std::uint32_t>(keys));
    for (int i = 0; i < keys; ++i) {
        const XBobjIndexKeyData& e = *page.At(from + i);
        std::uint8_t* p = buf.data() + itemOffset(MaxKeys, EntrySize, i);
        put32(p, interior ? static_cast<std::uint32_t>(e.Link) : 0);
        put32(p + 4, static_cast<std::uint32_t>(interior ? e.RecNo : e.Link));
        std::memset(p + 8, ' ', static_cast<std::size_t>(KeyLength));
        const auto bytes = e.Bytes();
        if (!bytes.empty())
            std::memcpy(p + 8, bytes.data(), std::min<std::size_t>(bytes.size(), KeyLength));
    }
    if (interior && to > from) {
        std::uint8_t* p = buf.data() + itemOffset(MaxKeys, EntrySize, keys);
        put32(p, static_cast<std::uint32_t>(page.At(to - 1)->Link));
    }
    IndexFile.PageWrite(offset, buf);
}

bool XBobjNTXTag::PageStore(XBobjIndexKey& page) {
    const bool interior = !page.IsLeaf();
    auto storedKeys = [&] { return page.Count() - (interior || page.Borrowed ? 1 : 0); };
    while (storedKeys() > MaxKeys) {
        // The first half goes to a new page; its last entry moves up as the separator (in an
        // interior page leaving its child behind as the new page's rightmost link).
        const int count = page.Count();
        const int half = count - count / 2;
        const std::int32_t left = IndexFile.GetAvailPage();
        writeEntries(page, 0, half, half - 1, interior, left);
        auto up = page.At(half - 1)->CloneLinks();
        up->RecNo = interior ? page.At(half - 1)->RecNo : page.At(half - 1)->Link;
        up->Link = left;
        for (int i = 0; i < half; ++i) page.FreeOne(page.At(0));
        page.CurIndex = std::max(page.CurIndex - half, 0);
        page.AddNodeKey(*up);
    }
    if (page.PageNo == 0) page.PageNo = IndexFile.GetAvailPage();
    writeEntries(page, 0, page.Count(), std::max(storedKeys(), 0), interior, page.PageNo);
    return true;
}

void XBobjNTXTag::TagLoad() {
    std::array<std::uint8_t, kHeaderSize> h{};
    if (!IndexFile.PageRead(HeaderPage, h)) Corrupt(HeaderPage);
    const std::uint16_t signature = le16(h.data());
    ntx().Version = le16(h.data() + 2);
    RootPage = static_cast<std::int32_t>(le32(h.data() + 4));
    EntrySize = static_cast<std::int16_t>(le16(h.data() + 12));
    KeyLength = static_cast<std::int16_t>(le16(h.data() + 14));
    Decimals = static_cast<std::int16_t>(le16(h.data() + 16));
    MaxKeys = static_cast<std::int16_t>(le16(h.data() + 18));
    HalfPage = static_cast<std::int16_t>(le16(h.data() + 20));
    if (KeyLength < 1 || KeyLength > kMaxKeyLength) Corrupt(HeaderPage + 14);
    if (EntrySize != KeyLength + 8) Corrupt(HeaderPage + 12);
    // The items of a full interior page (maximum + 1 of them) and the offset table must fit.
    if (MaxKeys < 2 || itemOffset(MaxKeys, EntrySize, MaxKeys + 1) > PageSize)
        Corrupt(HeaderPage + 18);
    if (RootPage < kHeaderSize) Corrupt(HeaderPage + 4);
    UniqueKey = h[278] & 1;
    // Other programs keep the descending flag at 280; 279 is read as well.
    InvertCompare = (h[280] & 1) || (h[279] & 1);
    Ascending = !InvertCompare;
    KeyExpr = cString(h.data() + kExprOffset, kExprSize);
    HasFor = signature & 1;
    ForExpr = HasFor ? cString(h.data() + kForOffset, kHeaderSize - kForOffset) : std::string();
    PostTagExpression();
    if (HasFor) PostTagFilter();
    decideKeyType();
    HeaderChanged = false;
}

void XBobjNTXTag::TagStore() {
    std::array<std::uint8_t, kHeaderSize> h{};
    put16(h.data(), HasFor ? 7 : 6);
    put16(h.data() + 2, ntx().Version);
    put32(h.data() + 4, static_cast<std::uint32_t>(RootPage));
    put16(h.data() + 12, static_cast<std::uint32_t>(EntrySize));
    put16(h.data() + 14, static_cast<std::uint32_t>(KeyLength));
    put16(h.data() + 16, static_cast<std::uint32_t>(Decimals));
    put16(h.data() + 18, static_cast<std::uint32_t>(MaxKeys));
    put16(h.data() + 20, static_cast<std::uint32_t>(HalfPage));
    std::memcpy(h.data() + kExprOffset, KeyExpr.data(),
                std::min<std::size_t>(KeyExpr.size(), kExprSize - 1));
    h[278] = UniqueKey ? 1 : 0;
    h[280] = InvertCompare ? 1 : 0;
    if (HasFor)
        std::memcpy(h.data() + kForOffset, ForExpr.data(),
                    std::min<std::size_t>(ForExpr.size(), kHeaderSize - kForOffset - 1));
    IndexFile.PageWrite(HeaderPage, h);
    HeaderChanged = false;
}

// ---------------------------------------------------------------------------------------------
// XBobjNTXFile

XBobjNTXFile::XBobjNTXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite,
                           bool shared, bool create, bool overwrite)
    : XBobjIndexFile(table) {
    // Equal keys stand in record order (as other programs keep them), and interior entries
    // carry their record numbers, so an entry is found by key and record without a scan.
    RecnoInOrder = true;
    DiskFile = IndexFileOpen(table, name, ".ntx", readWrite, shared, create, overwrite);
    if (!DiskFile) return;
    if (create && DiskFile->xbFileSize() == 0) {
        NextAvailPage = 0;
        Version = 1;
        OpenOK = true;
        return;
    }
    try {
        const std::string base = std::filesystem::path(IndexName).stem().string();
        TagList.Add(std::make_unique<XBobjNTXTag>(*this, base.substr(0, 16), 0));
    } catch (const EXbaseError&) {
        Corrupted = true;
        return;
    }
    NextAvailPage = -1;
    OpenOK = true;
}

XBobjNTXFile::~XBobjNTXFile() {
    TagList.FreeAll();
}

void XBobjNTXFile::lockWholeFile() {
    // The whole-file region covers the index lock every writer takes first.
    if (!retryLock([this] { return DiskFile->xbLockFile(); }))
        xbError(_xbErrLockFailed, {IndexName});
}

bool XBobjNTXFile::enciphered() const {
    return Owner && Owner->encrypted();
}

bool XBobjNTXFile::readHeader(std::int64_t offset, std::span<std::uint8_t> bytes) {
    if (!DiskFile) return false;
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (!enciphered()) return DiskFile->xbRead(offset, bytes.data(), n) == n;
    // Enciphered bytes are read with the whole 512-byte piece they belong to.
    std::array<std::uint8_t, 512> piece;
    if (!PageRead(0, piece)) return false;
    std::copy_n(piece.begin() + offset, bytes.size(), bytes.begin());
    return true;
}

void XBobjNTXFile::writeHeader(std::int64_t offset, std::span<const std::uint8_t> bytes) {
    if (!DiskFile) return;
    if (!enciphered()) {
        DropPageCaches();
        DiskFile->xbWrite(offset, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        return;
    }
    std::array<std::uint8_t, 512> piece;
    if (!PageRead(0, piece)) return;
    std::copy(bytes.begin(), bytes.end(), piece.begin() + offset);
    PageWrite(0, piece);
}

XBobjNTXTag* XBobjNTXFile::tag() const {
    return TagList.Count() ? static_cast<XBobjNTXTag*>(TagList[0]) : nullptr;
}

bool XBobjNTXFile::AddTag(std::string_view tagName, std::string_view keyExpr,
                          std::string_view forExpr, bool ascending, bool unique) {
    TagList.FreeAll();
    NextAvailPage = 0;
    auto tag = std::make_unique<XBobjNTXTag>(*this, tagName, -1);
    NextAvailPage = XBobjNTXTag::PageSize;
    XBobjNTXTag* t = static_cast<XBobjNTXTag*>(TagList.Add(std::move(tag)));
    t->IndexTagNew(tagName, keyExpr, forExpr, ascending, unique);
    return true;
}

std::int32_t XBobjNTXFile::GetAvailPage() {
    if (NextAvailPage < 0) ResetAvailPage();
    const std::int32_t page = NextAvailPage;
    NextAvailPage += XBobjNTXTag::PageSize;
    return page;
}

std::int32_t XBobjNTXFile::ResetAvailPage() {
    FlushPageBatch();
    const std::int64_t size = DiskFile ? DiskFile->xbFileSize() : 0;
    // A file whose length is not whole pages gets its next page after the partial one.
    const std::int64_t pages = (size + XBobjNTXTag::PageSize - 1) / XBobjNTXTag::PageSize;
    NextAvailPage =
        static_cast<std::int32_t>(std::max<std::int64_t>(pages, 1) * XBobjNTXTag::PageSize);
    return NextAvailPage;
}

void XBobjNTXFile::Zap() {
    XBobjNTXTag* t = tag();
    if (!t || !DiskFile) return;
    lockWholeFile();
    ScopeExit unlock([this] { DiskFile->xbUnLock(); });
    t->TagClose();
    DiskFile->xbTruncate(2 * XBobjNTXTag::PageSize);
    t->RootPage = XBobjNTXTag::PageSize;
    NextAvailPage = 2 * XBobjNTXTag::PageSize;
    // The counter goes on rather than back to 1: a reader that kept pages under an earlier
    // count must not take the emptied (or rebuilt) file for the one it read. The empty root
    // is in place before the header names it.
    advanceVersion();
    std::array<std::uint8_t, XBobjNTXTag::PageSize> page;
    preparePage(page.data(), t->MaxKeys, t->EntrySize);
    PageWrite(XBobjNTXTag::PageSize, page);
    t->TagStore();
}

void XBobjNTXFile::advanceVersion() {
    std::uint8_t bytes[2];
    if (readHeader(2, bytes)) Version = le16(bytes);
    Version = Version >= 0x7FFF ? 1 : static_cast<std::uint16_t>(Version + 1);
}

void XBobjNTXFile::Reindex() {
    XBobjNTXTag* t = tag();
    if (!t) return;
    const std::string name = t->TagName, key = t->KeyExpr, forExpr = t->ForExpr;
    const bool ascending = t->Ascending, unique = t->UniqueKey;
    if (!DiskFile) return;
    // Other writers stay out until the new tree is complete.
    lockWholeFile();
    ScopeExit unlock([this] { DiskFile->xbUnLock(); });
    Zap();
    DiskFile->xbTruncate(XBobjNTXTag::PageSize);
    NextAvailPage = XBobjNTXTag::PageSize;
    t->IndexTagNew(name, key, forExpr, ascending, unique);
}

bool XBobjNTXFile::TagUpdate(std::int32_t recordNumber, bool isNew) {
    if (!DiskFile) return XBobjIndexFile::TagUpdate(recordNumber, isNew);
    // The counter on disk may have moved on in another program's hands; count from it. It is
    // written after the pages, so that a reader that sees the new count also sees every page
    // it stands for (readers keep decoded pages while the count stays).
    advanceVersion();
    std::uint8_t bytes[2];
    put16(bytes, Version);
    bool changed = false;
    try {
        changed = XBobjIndexFile::TagUpdate(recordNumber, isNew);
    } catch (...) {
        writeHeader(2, bytes);
        throw;
    }
    writeHeader(2, bytes);
    return changed;
}

bool XBobjNTXFile::ExternalChange() {
    if (!DiskFile || !DiskFile->isShared()) return false;
    std::uint8_t bytes[2];
    if (!readHeader(2, bytes)) return false;
    return le16(bytes) != Version;
}

// ---------------------------------------------------------------------------------------------
// XBobjSortNTX

XBobjSortNTX::XBobjSortNTX(XBobjNTXTag& tag, std::int32_t expectedKeys)
    // A descending tag keeps equal keys in ascending record order, and a unique one the lowest
    // record of each key: the sorter's descending order gives them the other way round, so
    // runs of equal keys are turned around while writing.
    : TxbSort(std::min(tag.KeyLength + 1, static_cast<int>(MaxKeyLength)),
              tag.UniqueKey && tag.Ascending, tag.Ascending, pCollateTable),
      Tag(tag) {
    (void)expectedKeys;
}

void XBobjSortNTX::resetPage(Level& level) {
    preparePage(level.page.data(), Tag.MaxKeys, Tag.EntrySize);
    level.count = 0;
}

void XBobjSortNTX::putItem(Level& level, int index, const std::uint8_t* key, std::uint32_t record,
                           std::uint32_t child) {
    std::uint8_t* p = level.page.data() + itemOffset(Tag.MaxKeys, Tag.EntrySize, index);
    put32(p, child);
    put32(p + 4, record);
    std::memcpy(p + 8, key, static_cast<std::size_t>(Tag.KeyLength));
}

std::int32_t XBobjSortNTX::writePage(Level& level) {
    const std::int32_t offset = Tag.IndexFile.GetAvailPage();
    put16(level.page.data(), static_cast<std::uint32_t>(level.count));
    Tag.IndexFile.PageWrite(offset, level.page);
    return offset;
}

void XBobjSortNTX::add(std::size_t index, const std::uint8_t* key, std::uint32_t record,
                       std::uint32_t child) {
    if (index >= Levels.size()) {
        if (Levels.size() >= 31) Tag.Corrupt(0);
        Levels.emplace_back();
        resetPage(Levels.back());
    }
    Level& level = Levels[index];
    if (level.count < PerPage) {
        putItem(level, level.count++, key, record, child);
        return;
    }
    if (index == 0) {
        const std::int32_t written = writePage(level);
        resetPage(Levels[0]);
        add(1, key, record, static_cast<std::uint32_t>(written));
        return;
    }
    // The last item becomes the rightmost child; its key goes up with this page.
    std::array<std::uint8_t, 256> upKey{};
    const std::uint8_t* last =
        level.page.data() + itemOffset(Tag.MaxKeys, Tag.EntrySize, level.count - 1);
    std::memcpy(upKey.data(), last + 8, static_cast<std::size_t>(Tag.KeyLength));
    const std::uint32_t upRecord = le32(last + 4);
    put32(const_cast<std::uint8_t*>(last) + 4, 0);
    --level.count;
    const std::int32_t written = writePage(level);
    resetPage(level);
    putItem(level, level.count++, key, record, child);
    add(index + 1, upKey.data(), upRecord, static_cast<std::uint32_t>(written));
}

std::int32_t XBobjSortNTX::WriteTree() {
    XBO_dBaseFld* table = Tag.IndexFile.Owner;
    auto status = [table](int code, std::int64_t a, std::int64_t b) {
        if (table) table->xbStatusUpdate(code, a, b);
    };
    const std::int64_t keys = KeyCount;
    const int m = Tag.MaxKeys;
    const std::int64_t leaves = keys / m + 1;
    PerPage = static_cast<int>(std::max<std::int64_t>(1, (keys + leaves - 1) / leaves));
    status(ProgressBegin, ProgressIndexWrite, keys);

    std::vector<std::uint8_t> padded(static_cast<std::size_t>(Tag.KeyLength));
    std::int64_t written = 0;
    auto emit = [&](const TxbVariant& key, std::int32_t record) {
        std::memset(padded.data(), ' ', padded.size());
        const auto bytes = key.Bytes();
        if (!bytes.empty())  // an empty key may have no buffer at all
            std::memcpy(padded.data(), bytes.data(), std::min(bytes.size(), padded.size()));
        add(0, padded.data(), static_cast<std::uint32_t>(record), 0);
        status(ProgressIndexWrite, ++written, 0);
    };

    TxbVariant key;
    std::int32_t record = 0;
    if (Tag.Ascending) {
        while (GetNextKey(key, record)) emit(key, record);
    } else {
        // Equal keys arrive in descending record order; each run is written the other way.
        std::vector<std::pair<TxbVariant, std::int32_t>> same;
        auto flush = [&] {
            if (Tag.UniqueKey && !same.empty()) {
                emit(same.back().first, same.back().second);
            } else {
                for (auto it = same.rbegin(); it != same.rend(); ++it) emit(it->first, it->second);
            }
            same.clear();
        };
        while (GetNextKey(key, record)) {
            if (!same.empty() && same.front().first.Compare(key, pCollateTable, -1) != 0) flush();
            same.emplace_back(key, record);
        }
        flush();
    }
    status(ProgressEnd, 0, 0);

    if (Levels.empty()) {
        Levels.emplace_back();
        resetPage(Levels[0]);
    }
    std::int32_t root = 0;
    for (std::size_t i = 0; i < Levels.size(); ++i) {
        Level& level = Levels[i];
        const bool top = i + 1 == Levels.size();
        std::array<std::uint8_t, 256> upKey{};
        std::uint32_t upRecord = 0;
        if (level.count > 0) {
            std::uint8_t* last =
                level.page.data() + itemOffset(Tag.MaxKeys, Tag.EntrySize, level.count - 1);
            std::memcpy(upKey.data(), last + 8, static_cast<std::size_t>(Tag.KeyLength));
            upRecord = le32(last + 4);
            if (i > 0) {
                put32(last + 4, 0);
                --level.count;
            }
        }
        const std::int32_t offset = writePage(level);
        if (top) {
            root = offset;
        } else {
            add(i + 1, upKey.data(), upRecord, static_cast<std::uint32_t>(offset));
        }
    }
    return root;
}

}  // namespace voltari
