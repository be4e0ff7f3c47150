// FoxPro compound index (CDX). All integers little-endian unless marked BE.
//
// File: 512-byte pages addressed by byte offset. 0-1023 the directory tag's header (its keys
// are the tag names, their record numbers the offsets of the tags' headers); every other
// structure is a 1024-byte tag header or a 512-byte node, allocated at the end of the file.
//
// Tag header (1024 bytes, zero where not listed)
//   OFFSET SIZE DESCRIPTION
//     0     4   root node offset
//     4     4   free list (0: none; this system never adds to it)
//     8     4   version counter (the directory's grows with every write that changed a tag)
//    12     2   key length, at most 240
//    14     1   options: 0x01 unique, 0x08 FOR condition; 0x60 + those for a tag, 0xE0 directory
//    15     1   signature: 1, 2 for General collation
//   494     9   collation name, NUL-terminated: "GENERAL" or empty
//   502     2   1 descending (stored ascending, read backwards), 0 ascending
//   504     2   key expression length + 1 (0 without one)
//   506     2   FOR expression length + 1, 1 without one
//   510     2   key expression length + 1, 1 without one
//   512   512   key expression, NUL, FOR expression, NUL
//
// Node (512 bytes)
//   OFFSET SIZE DESCRIPTION
//     0     2   attributes: 0 interior, 1 interior root, 2 leaf, 3 leaf root
//     2     2   number of keys
//     4     4   left sibling offset, -1 none
//     8     4   right sibling offset, -1 none
//
// Interior body: from 12, entries of key length + 8 bytes: key (blank-padded for character
// keys, zero-padded otherwise), record number (BE), child offset (BE). An entry's key is the
// last key of its child. At most 500 / (key length + 8) entries.
//
// Leaf body
//   OFFSET SIZE DESCRIPTION
//    12     2   free bytes of the entry area
//    14     4   record-number mask
//    18     1   duplicate-count mask
//    19     1   trailing-count mask
//    20     1   record-number bits
//    21     1   duplicate-count bits
//    22     1   trailing-count bits
//    23     1   n: bytes per packed entry
//    24   488   entry area: packed entry i at i * n (a little-endian integer: record number in
//               the low bits, then the duplicate count, then the trailing count); the stored
//               key bytes (key length - duplicates - trailing) packed from the area's end down,
//               first entry last
//
// Duplicate count: leading bytes equal to the previous key of the same leaf. Trailing count:
// filler bytes at the end (blanks for character keys, zero bytes for N and D keys). Bit
// widths: e = bits of the key length (key length < 2^e), e bits each for the two counts, the
// rest of n bytes (n >= 3) for the record number, n growing until the largest record number
// fits (31 bits at most).
//
// A General key is stored with the trailing run of its secondary weights (bytes >= 0xF0)
// reduced to their low four bits; reading adds 0xF0 back to the trailing run of bytes <= 15.
#include "index/cdx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/dbf_fields.h"
#include "storage/globals.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"

namespace voltari {

namespace {

// Reports the file name and the byte offset of the bad structure. Being noreturn, every check
// below that calls it ends the decode or walk at that point, so later code may assume the checked
// condition holds.
[[noreturn]] void corrupt(const std::string& fileName, std::int64_t offset) {
    xbCorrupt(_xbErrIndexCorrupted, fileName, offset);
}

// Padding byte of a key kind: zero bytes for Binary (N and D) keys, blanks for Text and General
// keys. The leaf's trailing count and the interior entry padding both rest on it.
std::uint8_t filler(CDXKeyKind kind) {
    return kind == CDXKeyKind::Binary ? 0 : ' ';
}

// The key's bytes as they stand on disk, before compression and padding, into `out` (room for
// the key length): cut to the key length, and a General key's trailing secondary weights
// (0xF0 and up, counted over the whole key) lose their high nibble. Their count.
int diskBytes(std::string_view key, const CDXKeyFormat& format, std::uint8_t* out) {
    // Keys longer than the tag's key length are cut. Shorter keys are copied as they are, and the
    // writer's trailing count stands for the missing bytes.
    const int length = std::min(static_cast<int>(key.size()), format.KeyLength);
    std::memcpy(out, key.data(), static_cast<std::size_t>(length));
    // The run is counted from the end of the whole key, but only bytes that survive the cut are
    // rewritten. Example: key 6A 41 F3 F1 with key length 3 gives out 6A 41 03, and the cut-off F1
    // is skipped.
    if (format.Kind == CDXKeyKind::General)
        for (int i = static_cast<int>(key.size());
             i > 0 && static_cast<std::uint8_t>(key[i - 1]) >= 0xF0; --i)
            if (i <= length) out[i - 1] &= 0x0F;
    return length;
}

// Reverses diskBytes: every trailing byte of 0x0F or less gets 0xF0 set again, scanning from the
// end and stopping at the first larger byte. The first byte is never touched. Example: 6A 03 01
// becomes 6A F3 F1.
void generalFromDisk(std::string& key) {
    for (std::size_t i = key.size(); i > 1; --i) {
        auto& c = reinterpret_cast<std::uint8_t&>(key[i - 1]);
        if (c > 0x0F) break;
        c |= 0xF0;
    }
}

// Drops every trailing `c`. An all-`c` string becomes empty.
void trimRight(std::string& s, char c) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == c) --n;
    s.resize(n);
}

// Unpacks a leaf with the masks and widths stored in the page itself, not a recomputed layout, so
// leaves written with other layouts still read. Each entry's key is rebuilt from the previous
// key's leading bytes plus its own stored bytes.
void decodeLeaf(std::span<const std::uint8_t> page, const CDXKeyFormat& format, CDXNode& node,
                int count, const std::string& fileName, std::int64_t offset) {
    const std::uint8_t* p = page.data();
    const std::uint32_t recMask = getLE32(p + 14);
    const std::uint8_t dupMask = p[18];
    const std::uint8_t trailMask = p[19];
    const int recBits = p[20];
    const int dupBits = p[21];
    const int n = p[23];
    // Rejects layouts that could read past the 8-byte accumulator or the entry area. Examples are
    // more bits than n bytes hold, or packed entries that alone exceed the area.
    if (n < 1 || n > 8 || recBits + dupBits + p[22] > n * 8 || count * n > kCDXLeafArea)
        corrupt(fileName, offset);
    const int keyLength = format.KeyLength;
    // Holds the previous key while the next is rebuilt. The duplicate prefix of entry i is
    // whatever entry i-1 left in these bytes, so the buffer must not be cleared between entries.
    std::array<std::uint8_t, 256> work;
    work.fill(filler(format.Kind));
    const std::uint8_t* area = p + 24;
    int position = kCDXLeafArea;
    // The node's entries are overwritten in place: a seek decodes a leaf into the same node
    // every time, and the keys keep their storage.
    node.Entries.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        // Little-endian assembly of n bytes. Example: n = 3 with bytes 10 20 30 gives v =
        // 0x302010.
        for (int b = n - 1; b >= 0; --b) v = (v << 8) | area[i * n + b];
        const auto rec = static_cast<std::int32_t>(v & recMask);
        const int dup = static_cast<int>((v >> recBits) & dupMask);
        // The trailing count is taken right after the duplicate field. This assumes the two fields
        // are packed back to back, as Add writes them.
        const int trail = static_cast<int>((v >> (recBits + dupBits)) & trailMask);
        if (dup > keyLength || trail > keyLength) corrupt(fileName, offset);
        // When dup + trail exceeds the key length (both are checked only singly), no bytes are
        // stored for the entry rather than a negative count.
        const int stored = std::max(0, keyLength - dup - trail);
        position -= stored;
        // Key bytes grow down from the area's end while packed entries grow up from its start. A
        // key that reaches into the packed entries means the page is broken.
        if (position < count * n) corrupt(fileName, offset);
        std::memcpy(work.data() + dup, area + position, stored);
        // Filling the trailing part keeps the buffer a full padded key. A following entry with a
        // longer duplicate run then reads filler, not stale bytes.
        std::fill(work.begin() + (keyLength - trail), work.begin() + keyLength,
                  filler(format.Kind));
        CDXNodeEntry& entry = node.Entries[static_cast<std::size_t>(i)];
        // Trailing padding is left off the key. For Binary keys this removes the zero bytes that
        // CDXNumberKey trimmed before writing.
        entry.Key.assign(reinterpret_cast<const char*>(work.data()), keyLength - trail);
        if (format.Kind == CDXKeyKind::General) generalFromDisk(entry.Key);
        // Blank-padded keys also lose blanks that were stored explicitly, so text keys compare
        // without trailing blanks.
        if (format.Kind != CDXKeyKind::Binary) trimRight(entry.Key, ' ');
        // A leaf entry has no child, so Link carries the record number too. KeyAdd and the
        // directory rely on the two being equal.
        entry.RecNo = entry.Link = rec;
    }
}

// Interior entries are fixed-size and uncompressed: key, big-endian record number, big-endian
// child offset.
void decodeInterior(std::span<const std::uint8_t> page, const CDXKeyFormat& format, CDXNode& node,
                    int count, const std::string& fileName, std::int64_t offset) {
    const int entrySize = format.KeyLength + 8;
    // A count whose entries would run past the 500-byte interior body marks the page as corrupt.
    if (count * entrySize > kCDXInteriorArea) corrupt(fileName, offset);
    node.Entries.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = page.data() + 12 + i * entrySize;
        CDXNodeEntry& entry = node.Entries[static_cast<std::size_t>(i)];
        entry.Key.assign(reinterpret_cast<const char*>(e), format.KeyLength);
        if (format.Kind == CDXKeyKind::Binary) {
            // Binary keys drop their zero padding and are capped at 8 bytes, the longest key
            // CDXNumberKey produces. A 4-byte integer key keeps only its non-zero prefix.
            trimRight(entry.Key, '\0');
            if (entry.Key.size() > 8) entry.Key.resize(8);
        } else {
            // Blanks are trimmed before generalFromDisk runs. A blank is above 0x0F, so it would
            // otherwise stop the restore loop at the padding.
            trimRight(entry.Key, ' ');
            if (format.Kind == CDXKeyKind::General) generalFromDisk(entry.Key);
        }
        entry.RecNo = static_cast<std::int32_t>(getBE32(e + format.KeyLength));
        entry.Link = static_cast<std::int32_t>(getBE32(e + format.KeyLength + 4));
    }
}

// Orders entries by key bytes (std::string compares chars as unsigned), then by record number. It
// returns only -1, 0 or 1.
int compareEntries(const CDXNodeEntry& a, const CDXNodeEntry& b) {
    int c = a.Key.compare(b.Key);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.RecNo < b.RecNo ? -1 : (a.RecNo > b.RecNo ? 1 : 0);
}

// Collation tables of the General order.
// clang-format off
constexpr std::uint8_t kCollateTable[256] = {
    0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x11,0x10,0x10,0x10,0x10,0x10,0x10,
    0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,0x10,
    0x11,0x12,0x13,0x14,0x15,0x16,0x17,0x18,0x19,0x1a,0x1b,0x1c,0x1d,0x1e,0x1f,0x20,
    0x56,0x57,0x58,0x59,0x5a,0x5b,0x5c,0x5d,0x5e,0x5f,0x21,0x22,0x23,0x24,0x25,0x26,
    0x27,0x60,0x61,0x62,0x64,0x66,0x67,0x68,0x69,0x6a,0x6b,0x6c,0x6d,0x6f,0x70,0x72,
    0x73,0x74,0x75,0x76,0x77,0x78,0x7a,0x7b,0x7c,0x7d,0x7e,0x28,0x29,0x2a,0x2b,0x2c,
    0x2d,0x60,0x61,0x62,0x64,0x66,0x67,0x68,0x69,0x6a,0x6b,0x6c,0x6d,0x6f,0x70,0x72,
    0x73,0x74,0x75,0x76,0x77,0x78,0x7a,0x7b,0x7c,0x7d,0x7e,0x2e,0x2f,0x30,0x31,0x10,
    0x10,0x10,0x18,0x32,0x13,0x33,0x34,0x35,0x36,0x37,0x76,0x18,0x00,0x10,0x10,0x10,
    0x10,0x18,0x18,0x13,0x13,0x38,0x1e,0x1e,0x39,0x3a,0x76,0x18,0x00,0x10,0x10,0x7d,
    0x20,0x3b,0x3c,0x3d,0x3e,0x3f,0x40,0x41,0x42,0x43,0x44,0x13,0x45,0x1e,0x46,0x47,
    0x48,0x49,0x58,0x59,0x4a,0x4b,0x4c,0x4d,0x4e,0x57,0x4f,0x13,0x50,0x51,0x52,0x53,
    0x60,0x60,0x60,0x60,0x60,0x60,0x06,0x62,0x66,0x66,0x66,0x66,0x6a,0x6a,0x6a,0x6a,
    0x65,0x70,0x72,0x72,0x72,0x72,0x72,0x54,0x81,0x78,0x78,0x78,0x78,0x7d,0x12,0x0c,
    0x60,0x60,0x60,0x60,0x60,0x60,0x06,0x62,0x66,0x66,0x66,0x66,0x6a,0x6a,0x6a,0x6a,
    0x65,0x70,0x72,0x72,0x72,0x72,0x72,0x55,0x81,0x78,0x78,0x78,0x78,0x7d,0x12,0x7d};

// Indexed by the same byte as kCollateTable. CDXGeneralKey reads 0 as no secondary weight and 0x80
// as secondary weights taken from the ligature record. Any other value becomes one secondary
// weight stored with 0xF0 set.
constexpr std::uint8_t kCollateMask[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0x00,0x20,0x00,0x20,0x00,0x20,0x00,0x00,0x00,0x20,0x00,0x00,0x00,0x00,0x20,0x20,
    0x00,0x00,0x00,0x20,0x00,0x20,0x00,0x00,0x00,0x20,0x00,0x00,0x00,0x00,0x00,0x00,
    0x00,0x20,0x00,0x20,0x00,0x20,0x00,0x00,0x00,0x20,0x00,0x00,0x00,0x00,0x20,0x20,
    0x00,0x00,0x00,0x20,0x00,0x20,0x00,0x00,0x00,0x20,0x00,0x00,0x00,0x00,0x00,0x00,
    0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x28,0x00,0x80,0x00,0x00,0x00,
    0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x28,0x00,0x80,0x00,0x00,0x24,
    0x21,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0x22,0x21,0x23,0x25,0x24,0x26,0x80,0x27,0x22,0x21,0x23,0x24,0x22,0x21,0x23,0x24,
    0x00,0x25,0x22,0x21,0x23,0x25,0x24,0x00,0x00,0x22,0x21,0x23,0x24,0x21,0x80,0x80,
    0x22,0x21,0x23,0x25,0x24,0x26,0x80,0x27,0x22,0x21,0x23,0x24,0x22,0x21,0x23,0x24,
    0x00,0x25,0x22,0x21,0x23,0x25,0x24,0x00,0x00,0x22,0x21,0x23,0x24,0x21,0x80,0x24};

// Five records of six bytes: unused, flag, first primary, first secondary, second primary,
// second secondary; the record at weight w starts at byte w.
constexpr std::uint8_t kCollateLigature[30] = {
    0x00,0x02,0x72,0x20,0x66,0x20, 0x00,0x02,0x60,0x20,0x66,0x20, 0x00,0x02,0x76,0x20,0x76,0x20,
    0x00,0x02,0x77,0x00,0x69,0x00, 0x00,0x00,0x00,0x00,0x00,0x00};
// clang-format on

}  // namespace

// Picks the packed-entry layout for a key length and the largest record number expected. e is the
// smallest bit count with keyLength < 2^e. Example: keyLength 10 gives e = 4, masks 15, and 24 - 8
// = 16 record bits in 3 bytes. A maxRecord of 70000 then grows it to 4 bytes and 24 bits.
CDXLeafLayout CDXLeafLayout::For(int keyLength, std::uint32_t maxRecord) {
    int e = 0;
    while (keyLength >= (1 << e)) ++e;
    CDXLeafLayout layout;
    layout.DupBits = layout.TrailBits = static_cast<std::uint8_t>(e);
    layout.DupMask = layout.TrailMask = static_cast<std::uint8_t>((1u << e) - 1);
    int bytes = 3;
    int bits = 24 - 2 * e;
    std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    // Each extra byte adds 8 record bits until the mask covers maxRecord. Widths are capped at 31
    // bits, so record numbers above 0x7FFFFFFF stop the growth there. Example: keyLength 240 gives
    // e = 8 and starts at 8 bits, then goes to 16, 24 and 31, ending in 6 bytes.
    while (maxRecord > mask && bits < 31) {
        ++bytes;
        bits += 8;
        mask = mask * 256 + 255;
        if (bits > 31) {
            bits = 31;
            mask = 0x7FFFFFFF;
        }
    }
    layout.Bytes = static_cast<std::uint8_t>(bytes);
    layout.RecBits = static_cast<std::uint8_t>(bits);
    layout.RecMask = static_cast<std::uint32_t>(mask);
    return layout;
}

// Reads the common 12-byte node header, then decodes the body as a leaf or an interior page
// according to IsLeaf.
void CDXDecodeNode(std::span<const std::uint8_t> page, const CDXKeyFormat& format, CDXNode& node,
                   const std::string& fileName, std::int64_t offset) {
    // Both body decoders index up to the page's 512th byte, so a shorter span is treated as
    // corruption.
    if (page.size() < static_cast<std::size_t>(kCDXPageSize)) corrupt(fileName, offset);
    node.Attributes = getLE16(page.data());
    // Only the four attribute values of the node table are accepted.
    if (node.Attributes > CDXLeafRoot) corrupt(fileName, offset);
    const int count = getLE16(page.data() + 2);
    node.Left = static_cast<std::int32_t>(getLE32(page.data() + 4));
    node.Right = static_cast<std::int32_t>(getLE32(page.data() + 8));
    if (node.IsLeaf())
        decodeLeaf(page, format, node, count, fileName, offset);
    else
        decodeInterior(page, format, node, count, fileName, offset);
}

// Returns the bytes a key would take in a leaf after `previous`: the packed entry plus the key
// bytes not shared with the previous key. Example: with 3-byte entries, a 5-byte key sharing 2
// leading bytes takes 3 + 5 - 2 = 6. With no previous key, nothing is shared.
int CDXLeafEntryBytes(const CDXKeyFormat& format, const CDXLeafLayout& layout,
                      const std::string& key, const std::string* previous) {
    std::array<std::uint8_t, 256> disk, before;
    const int length = diskBytes(key, format, disk.data());
    int dup = 0;
    if (previous) {
        const int common = std::min(length, diskBytes(*previous, format, before.data()));
        dup = static_cast<int>(
            firstDifference(disk.data(), before.data(), static_cast<std::size_t>(common)));
    }
    // Trailing padding costs nothing, because diskBytes returns only the key's own length.
    return layout.Bytes + length - dup;
}

// Starts empty, ready for Add.
CDXLeafWriter::CDXLeafWriter(const CDXKeyFormat& format, const CDXLeafLayout& layout)
    : Format(format), Layout(layout) {
    Start();
}

// Zeroes the whole page and puts the key area's top at its end. Previous is left as it is, because
// the first Add ignores it when Entries is 0.
void CDXLeafWriter::Start() {
    Page.fill(0);
    Entries = 0;
    Position = kCDXLeafArea;
    PreviousLength = 0;
}

// Appends a key in order. It returns false, with the page unchanged, when the key bytes and one
// more packed entry would not fit. The caller must then Finish this page and Start a new one.
bool CDXLeafWriter::Add(std::string_view key, std::int32_t record) {
    std::array<std::uint8_t, 256> disk;
    const int length = diskBytes(key, Format, disk.data());
    // The duplicate run is measured against the previous key's full disk bytes, over the shorter
    // of the two lengths.
    const int dup = Entries == 0 ? 0
                                 : static_cast<int>(firstDifference(
                                       disk.data(), Previous.data(),
                                       static_cast<std::size_t>(std::min(length, PreviousLength))));
    const int n = Layout.Bytes;
    const int stored = length - dup;
    // Example: Position 20, 8 new key bytes, 3 entries of 4 bytes. 20 - 8 = 12 is below the 16
    // bytes the fourth entry needs, so the key is refused.
    if (Position - stored < (Entries + 1) * n) return false;
    Position -= stored;
    std::uint8_t* area = Page.data() + 24;
    std::memcpy(area + Position, disk.data() + dup, static_cast<std::size_t>(stored));
    // The trailing count covers every byte between the key's own length and the tag's key length.
    // Blanks that are part of the key are stored, not counted.
    const int trail = Format.KeyLength - length;
    const std::uint64_t v =
        (static_cast<std::uint64_t>(record) & Layout.RecMask) |
        (static_cast<std::uint64_t>(dup) << Layout.RecBits) |
        (static_cast<std::uint64_t>(trail) << (Layout.RecBits + Layout.DupBits));
    // Written little-endian, n bytes wide, matching decodeLeaf's assembly.
    for (int b = 0; b < n; ++b) area[Entries * n + b] = static_cast<std::uint8_t>(v >> (8 * b));
    ++Entries;
    // The full key is kept, not just its stored suffix, so the next key's duplicate run can be
    // measured.
    std::memcpy(Previous.data(), disk.data(), static_cast<std::size_t>(length));
    PreviousLength = length;
    return true;
}

// Writes the node header and the layout fields, then returns a view of the writer's own page. The
// caller must write it out before Start or Add change the page.
std::span<const std::uint8_t> CDXLeafWriter::Finish(std::uint16_t attributes, std::int32_t left,
                                                    std::int32_t right) {
    std::uint8_t* p = Page.data();
    putLE16(p, attributes);
    putLE16(p + 2, static_cast<std::uint16_t>(Entries));
    putLE32(p + 4, static_cast<std::uint32_t>(left));
    putLE32(p + 8, static_cast<std::uint32_t>(right));
    // The free count is the gap between the packed entries and the lowest key bytes.
    putLE16(p + 12, static_cast<std::uint16_t>(Position - Entries * Layout.Bytes));
    putLE32(p + 14, Layout.RecMask);
    p[18] = Layout.DupMask;
    p[19] = Layout.TrailMask;
    p[20] = Layout.RecBits;
    p[21] = Layout.DupBits;
    p[22] = Layout.TrailBits;
    p[23] = Layout.Bytes;
    return Page;
}

// Rebuilds a whole leaf from decoded entries, storing RecNo as each record number. It returns
// false when they do not fit, and `page` is then left untouched.
bool CDXEncodeLeaf(const CDXNode& node, const CDXKeyFormat& format, const CDXLeafLayout& layout,
                   std::span<std::uint8_t> page) {
    CDXLeafWriter writer(format, layout);
    for (const CDXNodeEntry& e : node.Entries)
        if (!writer.Add(e.Key, e.RecNo)) return false;
    const auto bytes = writer.Finish(node.Attributes, node.Left, node.Right);
    std::memcpy(page.data(), bytes.data(), kCDXPageSize);
    return true;
}

// Writes an interior page. It returns false, writing nothing, when the entries exceed the 500-byte
// body.
bool CDXEncodeInterior(const CDXNode& node, const CDXKeyFormat& format,
                       std::span<std::uint8_t> page) {
    const int entrySize = format.KeyLength + 8;
    if (static_cast<int>(node.Entries.size()) * entrySize > kCDXInteriorArea) return false;
    std::uint8_t* p = page.data();
    // Filling the page with the kind's padding first pads every key shorter than the key length
    // and the unused body. The header bytes are then zeroed again before the fields are written.
    std::memset(p, filler(format.Kind), kCDXPageSize);
    std::memset(p, 0, 12);
    putLE16(p, node.Attributes);
    putLE16(p + 2, static_cast<std::uint16_t>(node.Entries.size()));
    putLE32(p + 4, static_cast<std::uint32_t>(node.Left));
    putLE32(p + 8, static_cast<std::uint32_t>(node.Right));
    for (std::size_t i = 0; i < node.Entries.size(); ++i) {
        std::uint8_t* e = p + 12 + i * entrySize;
        // Only the key's own bytes are written. The rest of the entry's key field keeps the
        // padding from the fill above.
        diskBytes(node.Entries[i].Key, format, e);
        putBE32(e + format.KeyLength, static_cast<std::uint32_t>(node.Entries[i].RecNo));
        putBE32(e + format.KeyLength + 4, static_cast<std::uint32_t>(node.Entries[i].Link));
    }
    return true;
}

// Reads a 1024-byte tag header. The two expressions are found by their NUL terminators, not by the
// length fields at 504 to 510.
CDXHeader CDXHeader::Parse(std::span<const std::uint8_t> bytes) {
    CDXHeader h;
    const std::uint8_t* p = bytes.data();
    h.Root = static_cast<std::int32_t>(getLE32(p));
    h.FreeList = static_cast<std::int32_t>(getLE32(p + 4));
    h.Version = getLE32(p + 8);
    h.KeyLength = getLE16(p + 12);
    h.Options = p[14];
    h.Signature = p[15];
    const char* name = reinterpret_cast<const char*>(p + 494);
    // Reads at most 8 name bytes, stopping at the first NUL.
    h.Collation.assign(name, strnlen(name, 8));
    h.Descending = getLE16(p + 502) != 0;
    const char* text = reinterpret_cast<const char*>(p + 512);
    const std::size_t keyLen = strnlen(text, 512);
    h.KeyExpr.assign(text, keyLen);
    // The FOR text follows the key text's NUL and is read only when the options carry the FOR flag
    // and that NUL lies inside the 512-byte area.
    if (h.HasFor() && keyLen + 1 < 512) {
        const char* forText = text + keyLen + 1;
        h.ForExpr.assign(forText, strnlen(forText, 512 - keyLen - 1));
    }
    return h;
}

// Writes the whole 1024-byte header, zeroing every byte no field covers first.
void CDXHeader::Write(std::span<std::uint8_t> bytes) const {
    std::uint8_t* p = bytes.data();
    std::memset(p, 0, kCDXHeaderSize);
    putLE32(p, static_cast<std::uint32_t>(Root));
    putLE32(p + 4, static_cast<std::uint32_t>(FreeList));
    putLE32(p + 8, Version);
    putLE16(p + 12, KeyLength);
    p[14] = Options;
    p[15] = Signature;
    // At most 8 name bytes, so the 9th byte of the field stays the zero terminator.
    std::memcpy(p + 494, Collation.data(), std::min<std::size_t>(Collation.size(), 8));
    putLE16(p + 502, Descending ? 1 : 0);
    // Expressions share 511 bytes with their terminators; longer texts are cut.
    const std::size_t keyLen = std::min<std::size_t>(KeyExpr.size(), 510);
    const std::size_t forLen = std::min<std::size_t>(ForExpr.size(), 510 - keyLen);
    // A tag with no key expression, such as the directory, records 0 here but 1 at 510.
    putLE16(p + 504, static_cast<std::uint16_t>(keyLen ? keyLen + 1 : 0));
    putLE16(p + 506, static_cast<std::uint16_t>(forLen + 1));
    putLE16(p + 510, static_cast<std::uint16_t>(keyLen + 1));
    std::memcpy(p + 512, KeyExpr.data(), keyLen);
    std::memcpy(p + 512 + keyLen + 1, ForExpr.data(), forLen);
}

// Makes an 8-byte key whose unsigned byte order is the numeric order. Negative values have all
// bits inverted, and others get the sign bit set. Example: 1.0 is 0x3FF0000000000000, which
// becomes 0xBFF0000000000000 and the key BF F0 after trimming.
std::string CDXNumberKey(double value) {
    if (value == 0) value = 0;  // -0 is 0
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (bits >> 63)
        bits = ~bits;
    else
        bits |= std::uint64_t{1} << 63;
    // Bytes go out big-endian, so the first byte is the most significant one.
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (56 - 8 * i));
    // Trailing zero bytes are dropped. The leaf's trailing count and decodeInterior's trim stand
    // for them.
    trimRight(key, '\0');
    return key;
}

// Makes the key of the 4-byte integer form. The value is truncated toward zero and clamped to the
// int32 range, and NaN clamps to the lowest. The sign bit is then flipped, so byte order follows
// value. Example: 5 becomes 80 00 00 05, 0 becomes just 80, and -1 becomes 7F FF FF FF.
std::string CDXIntegerKey(double value) {
    const double whole = std::trunc(value);
    const std::int64_t clamped = !(whole >= -2147483648.0)  ? -2147483648LL
                                 : !(whole <= 2147483647.0) ? 2147483647LL
                                                            : static_cast<std::int64_t>(whole);
    const std::uint32_t bits = static_cast<std::uint32_t>(clamped) ^ 0x80000000u;
    std::string key(4, '\0');
    for (int i = 0; i < 4; ++i) key[i] = static_cast<char>(bits >> (24 - 8 * i));
    trimRight(key, '\0');
    return key;
}

// Inverts CDXNumberKey. Missing trailing bytes count as zero, then a set top bit means a
// non-negative value (clear it) and a clear one means a negative value (invert all).
double CDXNumberFromKey(std::string_view key) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) |
               (i < static_cast<int>(key.size()) ? static_cast<std::uint8_t>(key[i]) : 0);
    if (bits >> 63)
        bits &= ~(std::uint64_t{1} << 63);
    else
        bits = ~bits;
    return std::bit_cast<double>(bits);
}

// Builds a General collation key: all primary weights first, one per byte or two for a ligature,
// then all secondary weights with 0xF0 set. Texts that differ only in secondary weights thus order
// first by their primaries.
std::string CDXGeneralKey(std::string_view text) {
    std::string primary, secondary;
    for (char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        const std::uint8_t w = kCollateTable[c];
        const std::uint8_t m = kCollateMask[c];
        // Only weights that are multiples of 6 up to 24 name a ligature record, which starts at
        // byte w of kCollateLigature. A record whose flag byte is 0 gives just the one primary.
        const std::uint8_t* lig = (w % 6 == 0 && w <= 24) ? kCollateLigature + w : nullptr;
        if (lig && lig[1] != 0) {
            primary += static_cast<char>(lig[2]);
            primary += static_cast<char>(lig[4]);
        } else {
            primary += static_cast<char>(w);
        }
        // A 0x80 mask takes the secondary weights from the ligature record and skips those that
        // are zero. Without a record it adds none.
        if (m == 0x80) {
            if (lig && lig[3]) secondary += static_cast<char>(lig[3] | 0xF0);
            if (lig && lig[5]) secondary += static_cast<char>(lig[5] | 0xF0);
        } else if (m != 0) {
            secondary += static_cast<char>(m | 0xF0);
        }
    }
    // Trailing secondaries equal to 0xF0 are dropped, which shortens the key without changing any
    // key's order against the others.
    trimRight(secondary, '\xF0');
    return primary + secondary;
}

namespace {

// Checks one tag's tree from its root and hands every leaf entry, in order, to `leafEntry`. It
// also checks that the leaves' sibling chain agrees with the tree. The state below carries the
// previous leaf and entry across the recursion.
struct TagWalker {
    const CDXPageReader& read;
    std::int64_t fileSize;
    const CDXKeyFormat& format;
    const std::string& fileName;
    const std::function<void(const CDXNodeEntry&)>& leafEntry;
    // Every page offset may be visited once. A second visit means a cycle or a shared child, and
    // is reported as corruption rather than looped on.
    std::unordered_set<std::int32_t> seen{};
    std::int32_t previousLeaf = -1;
    std::int32_t previousLeafRight = -1;
    bool havePrevious = false;
    bool seenLeaf = false;
    CDXNodeEntry previous{};
    // Shared by all recursion levels. walk decodes it into a local node before recursing, so reuse
    // does not clobber a parent.
    std::vector<std::uint8_t> page = std::vector<std::uint8_t>(kCDXPageSize);

    // An offset must be positive, page-aligned, lie wholly inside the file, and not have been seen
    // before. `where` is the offset reported on failure.
    void checkOffset(std::int32_t offset, std::int64_t where) {
        if (offset <= 0 || offset % kCDXPageSize != 0 ||
            std::int64_t{offset} + kCDXPageSize > fileSize || !seen.insert(offset).second)
            corrupt(fileName, where);
    }

    // Follows sibling links from `from` to `to` (rightwards, or leftwards) over empty leaves
    // that are no longer in the tree; returns the last page passed (`near` when none).
    std::int32_t skipEmpty(std::int32_t from, std::int32_t to, std::int32_t near, bool right) {
        // Each skipped page must be an empty leaf whose back link names the page passed before it.
        // Each is checked as unseen, so the loop ends even on a circular chain.
        std::vector<std::uint8_t> buf(kCDXPageSize);
        std::int32_t last = near;
        for (std::int32_t p = from; p != to;) {
            checkOffset(p, last);
            CDXNode skipped;
            if (read(p, buf.data(), kCDXPageSize) != kCDXPageSize) corrupt(fileName, p);
            CDXDecodeNode(buf, format, skipped, fileName, p);
            if (!skipped.IsLeaf() || !skipped.Entries.empty() ||
                (right ? skipped.Left : skipped.Right) != last)
                corrupt(fileName, p);
            last = p;
            p = right ? skipped.Right : skipped.Left;
        }
        return last;
    }

    // Returns the last entry of the subtree.
    CDXNodeEntry walk(std::int32_t offset, int depth) {
        // The depth cap bounds the recursion even when the offset checks are passed.
        if (depth > kCDXMaxDepth) corrupt(fileName, offset);
        if (read(offset, page.data(), kCDXPageSize) != kCDXPageSize) corrupt(fileName, offset);
        CDXNode node;
        CDXDecodeNode(page, format, node, fileName, offset);
        if (node.IsLeaf()) {
            // Leaves emptied by deletions leave the tree but stay in the sibling chain.
            if (seenLeaf) {
                // The previous leaf's right link, passed over any empty leaves, must arrive here,
                // and the last page passed must be this leaf's left link. Example: A.Right = E
                // (empty), E.Left = A, E.Right = B, B.Left = E returns E, which equals B.Left.
                if (skipEmpty(previousLeafRight, offset, previousLeaf, true) != node.Left)
                    corrupt(fileName, offset);
            } else {
                // The first leaf's left link may pass only over empty leaves, down to the end of
                // the chain.
                skipEmpty(node.Left, -1, offset, false);
            }
            seenLeaf = true;
            previousLeaf = offset;
            previousLeafRight = node.Right;
            for (const CDXNodeEntry& e : node.Entries) {
                // Entries must not decrease across all leaves, comparing by key and then by record
                // number.
                if (havePrevious && compareEntries(previous, e) > 0) corrupt(fileName, offset);
                previous = e;
                havePrevious = true;
                leafEntry(e);
            }
            // An empty leaf returns a default entry. An interior entry over it then only matches
            // an empty key with record 0.
            return node.Entries.empty() ? CDXNodeEntry{} : node.Entries.back();
        }
        // Only the root may be an empty interior page.
        if (node.Entries.empty() && depth > 0) corrupt(fileName, offset);
        CDXNodeEntry last;
        for (const CDXNodeEntry& e : node.Entries) {
            checkOffset(e.Link, offset);
            last = walk(e.Link, depth + 1);
            // Each interior entry must repeat the last entry, key and record, of the subtree it
            // points to.
            if (last.Key != e.Key || last.RecNo != e.RecNo) corrupt(fileName, offset);
        }
        return last;
    }
};

}  // namespace

// Walks a tag from `root` and then checks that no non-empty page follows the last leaf on its
// right.
void CDXWalkTag(const CDXPageReader& read, std::int64_t fileSize, std::int32_t root,
                const CDXKeyFormat& format, const std::string& fileName,
                const std::function<void(const CDXNodeEntry&)>& leafEntry) {
    TagWalker walker{read, fileSize, format, fileName, leafEntry};
    walker.checkOffset(root, root);
    walker.walk(root, 0);
    // After the last leaf, only empty leaves may remain on the right before the chain ends at -1.
    walker.skipEmpty(walker.previousLeafRight, -1, walker.previousLeaf, true);
}

// Counts the pages of a free list, whose first 4 bytes of each page hold the next page's offset
// and where 0 ends the list. Pages are checked as in checkOffset, so a broken or circular list is
// reported, not followed.
int CDXCountFreeList(const CDXPageReader& read, std::int64_t fileSize, std::int32_t head,
                     const std::string& fileName) {
    std::unordered_set<std::int32_t> seen;
    int count = 0;
    // Offset 4 is the header's free-list field, reported when the head itself is bad.
    std::int64_t where = 4;
    for (std::int32_t page = head; page != 0; ++count) {
        if (page < 0 || page % kCDXPageSize != 0 || std::int64_t{page} + kCDXPageSize > fileSize ||
            !seen.insert(page).second)
            corrupt(fileName, where);
        std::uint8_t next[4];
        if (read(page, next, 4) != 4) corrupt(fileName, page);
        where = page;
        page = static_cast<std::int32_t>(getLE32(next));
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// XBobjCDXTag

namespace {

// Tag names are blank-trimmed, upper-cased and cut to 10 characters, the width of directory keys.
std::string upperName(std::string_view name) {
    std::string n(trimTrailingBlanks(name));
    n = xbStrUpperCase(n);
    if (n.size() > 10) n.resize(10);
    return n;
}

// The key data's bytes as they stand, with no trimming.
std::string keyBytes(const TxbVariant& v) {
    return std::string(v.View());
}

}  // namespace

// A header page of -1 makes a new, empty tag that still needs IndexTagNew. Any other value loads
// an existing tag from that offset.
XBobjCDXTag::XBobjCDXTag(XBobjIndexFile& file, std::string_view tagName, std::int32_t headerPage,
                         bool directory)
    : XBobjIndexTag(file, upperName(tagName), headerPage), Directory(directory) {
    FormatName = "CDX";
    KeyStrWidth = 10;
    // No other program can change a file opened exclusively, and every write of ours empties
    // the kept pages: there a decoded interior page stays true between seeks. (A shared file
    // is read afresh: its header counts no changes to check the pages against.)
    PageCacheOn = IndexFile.DiskFile && !IndexFile.DiskFile->isShared();
    if (headerPage == -1) {
        // A tag header spans 1024 bytes, so two 512-byte pages are taken and only the first is
        // recorded.
        HeaderPage = IndexFile.GetAvailPage();
        IndexFile.GetAvailPage();
        TagOptions = Directory ? 0xE0 : 0x60;
        HeaderChanged = true;
        Loaded = true;
    } else {
        TagLoad();
        // A header that fails TagLoad's checks marks the whole file as corrupted. loadTags checks
        // this after each tag.
        if (!Loaded) IndexFile.Corrupted = true;
    }
}

// Only a loaded tag is shut down, so one whose header failed to load is not written back.
XBobjCDXTag::~XBobjCDXTag() {
    if (Loaded) Shutdown();
}

// A memory index accepts any non-negative page. On disk a page must be positive, aligned to 512,
// and end within the int32 range: 0x7FFFFE00 + 512 = 0x80000000.
bool XBobjCDXTag::validPage(std::int64_t page) const {
    if (!IndexFile.DiskFile) return page >= 0;
    return page > 0 && page % kCDXPageSize == 0 && page <= 0x7FFFFE00;
}

// N and D tags store binary number keys. General collation applies only to tags, never the
// directory, and everything else is plain text.
CDXKeyFormat XBobjCDXTag::keyFormat() const {
    CDXKeyFormat f;
    f.KeyLength = KeyLength;
    if (KeyType == 'N' || KeyType == 'D')
        f.Kind = CDXKeyKind::Binary;
    else if (Collation == XBsetCDXCollateType::General && !Directory)
        f.Kind = CDXKeyKind::General;
    else
        f.Kind = CDXKeyKind::Text;
    return f;
}

// Bounds the record numbers a leaf layout must hold. Directory entries carry header offsets as
// record numbers, so there the bound follows the file size with 2048 bytes of room. Table tags use
// the record count plus one, and anything else 0xFFFF. Every bound is capped at 31 bits.
std::uint32_t XBobjCDXTag::maxRecord() const {
    if (Directory && IndexFile.DiskFile)
        return static_cast<std::uint32_t>(
            std::min<std::int64_t>(IndexFile.DiskFile->xbFileSize() + 2048, 0x7FFFFFFF));
    if (IndexFile.Owner)
        return static_cast<std::uint32_t>(
            std::min<std::int64_t>(IndexFile.Owner->recordCount() + 1, 0x7FFFFFFF));
    return 0xFFFF;
}

// Loaded becomes true only at the end. Each failed check returns early with Loaded false, which
// the constructor turns into a corrupted file.
void XBobjCDXTag::TagLoad() {
    Loaded = false;
    std::array<std::uint8_t, kCDXHeaderSize> bytes{};
    // The directory alone lives at offset 0, which validPage rejects for disk files.
    if (!validPage(HeaderPage) && !(Directory && HeaderPage == 0)) return;
    if (!IndexFile.PageRead(HeaderPage, bytes)) return;
    const CDXHeader h = CDXHeader::Parse(bytes);
    if (h.Root == 0 || !validPage(h.Root)) return;
    if (IndexFile.DiskFile &&
        static_cast<std::int64_t>(h.Root) + kCDXPageSize > IndexFile.DiskFile->xbFileSize())
        return;
    if (h.KeyLength == 0 || h.KeyLength > kCDXMaxKeyLength) return;
    if (!Directory && h.KeyExpr.empty()) return;
    RootPage = h.Root;
    KeyLength = static_cast<std::int16_t>(h.KeyLength);
    // Example: key length 10 gives 500 / 18 = 27 interior entries per page.
    MaxKeys = static_cast<std::int16_t>(kCDXInteriorArea / (KeyLength + 8));
    EntrySize = static_cast<std::int16_t>(KeyLength + 8);
    TagOptions = h.Options;
    Version = h.Version;
    UniqueKey = h.Unique();
    HasFor = h.HasFor();
    Ascending = !h.Descending;
    ReverseRead = h.Descending;
    // Any other collation name reads as NoCollate.
    Collation = h.Collation == "GENERAL"   ? XBsetCDXCollateType::General
                : h.Collation == "MACHINE" ? XBsetCDXCollateType::Machine
                                           : XBsetCDXCollateType::NoCollate;
    KeyExpr = h.KeyExpr;
    ForExpr = HasFor ? h.ForExpr : std::string();
    if (!Directory) {
        PostTagExpression();
        if (HasFor) PostTagFilter();
        TxbVariant value(256);
        bool ok = true;
        // The key type comes from evaluating the key expression once: float gives N, date gives D,
        // and anything else gives C.
        if (KeyHandler && SolveExpression(value, ok)) {
            KeyType = value.VarType == TxbVariantType::xbvtFloat  ? 'N'
                      : value.VarType == TxbVariantType::xbvtDate ? 'D'
                                                                  : 'C';
        }
        // The options keep only the tag bits. TagStore adds the unique and FOR bits back from
        // UniqueKey and HasFor.
        TagOptions = 0x60;
    }
    Loaded = true;
}

// Writes the header only when something marked it changed, then clears the mark.
void XBobjCDXTag::TagStore() {
    if (!HeaderChanged) return;
    CDXHeader h;
    h.Root = RootPage;
    h.Version = Version;
    h.KeyLength = static_cast<std::uint16_t>(KeyLength);
    h.Options =
        static_cast<std::uint8_t>(TagOptions | (UniqueKey ? 0x01 : 0) | (HasFor ? 0x08 : 0));
    // The directory's options are always 0xE0, without unique or FOR bits.
    if (Directory) h.Options = 0xE0;
    const bool general = Collation == XBsetCDXCollateType::General && !Directory;
    h.Signature = general ? 2 : 1;
    // Any collation other than General is written as an empty name, so a tag loaded as MACHINE is
    // stored without one.
    if (general) h.Collation = "GENERAL";
    h.Descending = !Ascending;
    h.KeyExpr = KeyExpr;
    h.ForExpr = HasFor ? ForExpr : std::string();
    std::array<std::uint8_t, kCDXHeaderSize> bytes{};
    h.Write(bytes);
    IndexFile.PageWrite(HeaderPage, bytes);
    HeaderChanged = false;
}

// Returns the tag's current root. When our header holds no unwritten change, the root is reread
// from the header's first 4 bytes on disk.
std::int32_t XBobjCDXTag::NewRoot() {
    // Another program may have grown the tree: the header on disk names the root, unless ours
    // is newer and not yet written.
    if (IndexFile.DiskFile && !HeaderChanged) {
        std::uint8_t bytes[4];
        if (IndexFile.DiskFile->xbRead(HeaderPage, bytes, 4) != 4) Corrupt(HeaderPage);
        // The first bytes of an enciphered page: the piece's cipher starts with them.
        if (IndexFile.Owner) IndexFile.Owner->indexCipher(bytes, 4, false);
        const auto root = static_cast<std::int32_t>(getLE32(bytes));
        // A root offset that validPage rejects is reported against the header page.
        if (!validPage(root)) Corrupt(HeaderPage);
        RootPage = root;
    }
    return RootPage;
}

// Turns a value into the key bytes this tag stores, for building and seeking alike. Binary values
// are taken as finished keys.
void XBobjCDXTag::AdjustValue(TxbVariant& value, bool trim) {
    if (KeyType == 'N' || KeyType == 'D') {
        if (value.VarType == TxbVariantType::xbvtBinary) return;  // already a key
        // Dates become their day number as a double, so D keys use the same 8-byte number form as
        // N keys.
        const double number = value.VarType == TxbVariantType::xbvtDate
                                  ? static_cast<double>(value.GetDate())
                                  : value.GetFloat();
        const std::string key =
            KeyType == 'N' && KeyLength == 4 ? CDXIntegerKey(number) : CDXNumberKey(number);
        value.PutBinary(key.data(), static_cast<int>(key.size()));
        return;
    }
    // Values that are neither text nor binary are converted to their string form. Binary is
    // retagged as text with its bytes unchanged.
    if (value.VarType != TxbVariantType::xbvtText && value.VarType != TxbVariantType::xbvtBinary)
        value.PutString(value.GetString());
    else if (value.VarType == TxbVariantType::xbvtBinary)
        value.VarType = TxbVariantType::xbvtText;
    if (trim) value.TrimR();
    // General collation replaces the text by its weight key, so seeks compare in the same form the
    // keys are stored in.
    if (Collation == XBsetCDXCollateType::General && !Directory) {
        const std::string key = CDXGeneralKey(value.View());
        value.PutString(key);
    }
    // Values up to the key length are left as they are.
    if (KeyLength > 0 && value.Length > KeyLength) value.CheckBuffer(KeyLength);
}

// Applies only to a tag of exactly this class, not to a class derived from it.
bool XBobjCDXTag::FieldKey(XBobjIndexKeyData& key) {
    return IsExactly<XBobjCDXTag>() && TextFieldKey(key);
}

// A CDX leaf stores RecNo as its only number, so the link (a directory entry's header offset) is
// copied into RecNo before the key is added.
bool XBobjCDXTag::KeyAdd(const XBobjIndexKeyData& key) {
    XBobjIndexKeyData copy;
    copy.AssignLinks(key);
    copy.RecNo = copy.Link;
    return XBobjIndexTag::KeyAdd(copy);
}

// Starts a new tag and builds it. It returns false only when a key expression cannot be evaluated.
bool XBobjCDXTag::IndexTagNew(std::string_view tagName, std::string_view keyExpr,
                              std::string_view forExpr, bool ascending, bool unique) {
    XBobjIndexTag::IndexTagNew(upperName(tagName), keyExpr, forExpr, ascending, unique);
    ReverseRead = !ascending;
    // The directory and expressionless tags take 10-byte text keys, matching upperName's limit.
    if (Directory || keyExpr.empty()) {
        KeyType = 'C';
        KeyLength = 10;
    } else {
        if (!KeyHandler) return false;
        TxbVariant value(256);
        bool ok = true;
        SolveExpression(value, ok);
        switch (value.VarType) {
            case TxbVariantType::xbvtFloat:
                KeyType = 'N';
                // A Visual FoxPro integer field alone takes that program's four-byte keys.
                KeyLength = KeyFieldType == 'I' ? 4 : 8;
                break;
            case TxbVariantType::xbvtDate:
                KeyType = 'D';
                KeyLength = 8;
                break;
            default: {
                KeyType = 'C';
                // A logical key is one byte long. A string key is as long as the expression's
                // value for the first evaluation.
                int length = value.VarType == TxbVariantType::xbvtBoolean
                                 ? 1
                                 : static_cast<int>(value.GetString().size());
                // A General key carries secondary weights after the primaries, so twice the text
                // length is reserved.
                if (Collation == XBsetCDXCollateType::General) length *= 2;
                // A longer key could not be read back (the header allows 240 bytes).
                if (length > kCDXMaxKeyLength) xbError(_xbErrIndexKey);
                // A key is at least one byte, even when the expression gives an empty string.
                KeyLength = static_cast<std::int16_t>(std::max(length, 1));
                break;
            }
        }
    }
    MaxKeys = static_cast<std::int16_t>(kCDXInteriorArea / (KeyLength + 8));
    EntrySize = static_cast<std::int16_t>(KeyLength + 8);
    // Clears the tag's header pages on disk before the build allocates pages after them. DoIndex
    // then writes the real header through TagStore.
    std::array<std::uint8_t, kCDXHeaderSize> zero{};
    IndexFile.PageWrite(HeaderPage, zero);
    DoIndex();
    return true;
}

// Builds the tag from scratch: keys go through the sorter, then WriteTree lays out leaves and
// interior levels. The new root is stored in the header.
void XBobjCDXTag::DoIndex() {
    XBO_dBaseFld* table = IndexFile.Owner;
    // Only Text keys take the collate table. General and binary keys already order bytewise.
    const TxbCollateTable* collate = keyFormat().Kind == CDXKeyKind::Text ? pCollateTable : nullptr;
    XBobjSortCDX sorter(*this, UniqueKey, collate);
    if (table && !Directory && KeyHandler) {
        table->xbHdrRead();
        const std::int64_t count = table->recordCount();
        table->xbStatusUpdate(ProgressBegin, ProgressIndexRead, count);
        XBobjIndexKeyData key(256);
        auto addCurrent = [&](std::int32_t record) {
            // Records that fail the FOR condition get no key.
            if (HasFor && !ForExpr.empty() && !SolveFilter()) return;
            BuildKey(key, record);
            sorter.AddKey(key, record);
        };
        if (IndexFile.DiskFile) {
            // Records straight from the table file, deleted ones included.
            table->xbForEachRecord([&](std::int32_t record) {
                addCurrent(record);
                table->xbStatusUpdate(ProgressIndexRead, record, 0);
            });
        } else {
            // A memory index holds what the view shows.
            table->xbForEachViewed([&](std::int32_t record) {
                addCurrent(record);
                table->xbStatusUpdate(ProgressIndexRead, record, 0);
            });
        }
        table->xbStatusUpdate(ProgressEnd, 0, 0);
        table->xbStatusUpdate(ProgressBegin, ProgressIndexWrite, count);
    }
    // The whole tree is written inside BuildPages, and the root page it returns becomes the tag's
    // root.
    RootPage = IndexFile.BuildPages([&] { return sorter.WriteTree(); });
    if (table && !Directory) table->xbStatusUpdate(ProgressEnd, 0, 0);
    // The header is always rewritten with the new root, key length and options.
    HeaderChanged = true;
    TagStore();
}

// Reads one page into the generic page object. Every failed read or check goes through Corrupt,
// and the function otherwise returns true.
bool XBobjCDXTag::PageLoad(std::int32_t pageNo, XBobjIndexKey& page) {
    std::array<std::uint8_t, kCDXPageSize> bytes;
    if (!validPage(pageNo) || !IndexFile.PageRead(pageNo, bytes)) Corrupt(pageNo);
    // The tag's own decoded node is reused, so repeated seeks overwrite its entries in place.
    CDXNode& node = DecodedNode;
    CDXDecodeNode(bytes, keyFormat(), node, IndexFile.IndexName, pageNo);
    page.PageType = node.IsLeaf() ? XBsetPageType::Leaf : XBsetPageType::Node;
    page.LeftPage = node.Left;
    page.RightPage = node.Right;
    if (node.IsLeaf()) {
        // The leaf's packing parameters are kept on the page object as they stand on disk.
        page.FreeBytes = getLE16(bytes.data() + 12);
        page.RecNoMask = getLE32(bytes.data() + 14);
        page.DupCountMask = bytes[18];
        page.TrailCountMask = bytes[19];
        page.RecNoBits = bytes[20];
        page.DupCountBits = bytes[21];
        page.TrailCountBits = bytes[22];
        page.BytesPerEntry = bytes[23];
    }
    const bool text = keyFormat().Kind != CDXKeyKind::Binary;
    for (CDXNodeEntry& e : node.Entries) {
        // Every child link of an interior page must pass validPage before anything follows it.
        if (!node.IsLeaf() && !validPage(e.Link)) Corrupt(pageNo);
        auto entry = NewEntry();
        if (text)
            entry->PutString(e.Key);
        else
            entry->PutBinary(e.Key.data(), static_cast<int>(e.Key.size()));
        entry->RecNo = e.RecNo;
        entry->Link = e.Link;
        page.Add(std::move(entry));
    }
    return true;
}

// Encodes and writes one node. A leaf's layout is recomputed from the current record bound, so a
// grown table can widen the record field of rewritten leaves.
void XBobjCDXTag::writeNode(std::int32_t page, const CDXNode& node, bool leaf) {
    std::array<std::uint8_t, kCDXPageSize> bytes;
    const bool ok =
        leaf ? CDXEncodeLeaf(node, keyFormat(), CDXLeafLayout::For(KeyLength, maxRecord()), bytes)
             : CDXEncodeInterior(node, keyFormat(), bytes);
    if (!ok) Corrupt(page);  // the split rule keeps every node within its page
    IndexFile.PageWrite(page, bytes);
}

// Rewrites one sibling link of an existing page: offset 4 is the left link, 8 the right. A page of
// -1, or one validPage rejects, is left alone.
void XBobjCDXTag::relink(std::int32_t page, int at, std::int32_t to) {
    if (page == -1 || !validPage(page)) return;
    std::array<std::uint8_t, kCDXPageSize> bytes;
    if (!IndexFile.PageRead(page, bytes)) Corrupt(page);
    putLE32(bytes.data() + at, static_cast<std::uint32_t>(to));
    IndexFile.PageWrite(page, bytes);
}

// Unhooks a freed page from the sibling chain. Its left neighbour's right link and its right
// neighbour's left link are pointed past it.
void XBobjCDXTag::PageFreed(XBobjIndexKey& page) {
    relink(page.LeftPage, 8, page.RightPage);
    relink(page.RightPage, 4, page.LeftPage);
}

// Writes a changed page, first splitting off leading runs into new pages as long as its entries do
// not fit. Each split adds a separator for the new page to the parent.
bool XBobjCDXTag::PageStore(XBobjIndexKey& page) {
    const bool leaf = page.IsLeaf();
    const CDXKeyFormat format = keyFormat();
    const CDXLeafLayout layout = CDXLeafLayout::For(KeyLength, maxRecord());
    auto toNode = [&](int from, int to) {
        CDXNode node;
        for (int i = from; i < to; ++i) {
            const XBobjIndexKeyData& e = *page.At(i);
            node.Entries.push_back({keyBytes(e), e.RecNo, e.Link});
        }
        return node;
    };
    // Entries of the first page of a split; the whole page when it fits.
    auto splitPoint = [&]() {
        const int count = page.Count();
        // An interior page over MaxKeys keeps the larger half in the new first page. Example: 31
        // entries put 16 first and 15 in this page.
        if (!leaf) return count > MaxKeys ? count - count / 2 : count;
        std::string previous;
        int total = 0, split = 0;
        for (int i = 0; i < count; ++i) {
            const std::string key = keyBytes(*page.At(i));
            const int bytes = CDXLeafEntryBytes(format, layout, key, i ? &previous : nullptr);
            total += bytes;
            // Only the leading run of entries below 250 bytes: a later short entry (a repeated
            // key) must not pull the longer ones before it into the first page.
            if (split == i && total < 250) split = i + 1;
            previous = key;
        }
        // One byte below the area is required for the whole page to fit, matching a leaf that is
        // never filled to the last byte.
        if (total <= kCDXLeafArea - 1) return count;
        // The first page gets at least one entry, and this page keeps at least one.
        return std::clamp(split, 1, count - 1);
    };
    // The split point is recomputed after each split, because the entries left behind may still
    // not fit.
    for (int split = splitPoint(); split < page.Count(); split = splitPoint()) {
        const std::int32_t fresh = IndexFile.GetAvailPage();
        CDXNode first = toNode(0, split);
        XBobjIndexKeyData up;
        // The separator repeats the last entry of the first page and points at the new page, as
        // interior entries name their child's last key.
        up.AssignLinks(*page.At(split - 1));
        up.Link = fresh;
        page.AddNodeKey(up);  // may grow a new root, which moves this page to a new number
        first.Attributes = leaf ? CDXLeaf : CDXInterior;
        first.Left = page.LeftPage;
        // Read after AddNodeKey, because growing a new root can change this page's number.
        first.Right = page.PageNo;
        writeNode(fresh, first, leaf);
        // The old left neighbour now points right to the new page, which sits between it and this
        // one.
        relink(page.LeftPage, 8, fresh);
        page.LeftPage = fresh;
        // The first `split` entries now live in the new page and are removed here one at a time
        // from the front.
        for (int i = 0; i < split; ++i) page.FreeOne(page.At(0));
    }
    CDXNode node = toNode(0, page.Count());
    // A page without a parent is the root and gets the root attribute: leaf 2 becomes 3, interior
    // 0 becomes 1.
    node.Attributes =
        static_cast<std::uint16_t>((leaf ? CDXLeaf : CDXInterior) + (page.Parent ? 0 : 1));
    node.Left = page.LeftPage;
    node.Right = page.RightPage;
    writeNode(page.PageNo, node, leaf);
    return true;
}

// ---------------------------------------------------------------------------------------------
// XBobjSortCDX

XBobjSortCDX::XBobjSortCDX(XBobjCDXTag& tag, bool unique, const TxbCollateTable* collate)
    : TxbSort(tag.KeyLength + 1, unique, true, collate),
      Tag(tag),
      Format(tag.keyFormat()),
      Layout(CDXLeafLayout::For(tag.KeyLength, tag.maxRecord())),
      Leaf(Format, Layout) {}

// Writes the leaf being filled, with its remembered left neighbour and the given right one.
void XBobjSortCDX::flushLeaf(std::int32_t right, bool root) {
    const auto bytes = Leaf.Finish(root ? CDXLeafRoot : CDXLeaf, LeafLeft, right);
    Tag.IndexFile.PageWrite(LeafPage, bytes);
}

// Appends the next sorted key to the leaf being filled, starting a new leaf when it is full. Each
// full leaf sends its last key up to level 0.
void XBobjSortCDX::addLeafKey(std::string_view key, std::int32_t record) {
    // The first leaf's page is taken only when the first key arrives. Page 0 holds the directory
    // header, so it never names a tag leaf.
    if (Leaf.Count() == 0 && LeafPage == 0) LeafPage = Tag.IndexFile.GetAvailPage();
    // A leaf takes keys while they fit, so that a built tag has no slack in its leaves.
    if (!Leaf.Add(key, record)) {
        // The next page is taken before the flush so that the full leaf can name its right
        // sibling.
        const std::int32_t next = Tag.IndexFile.GetAvailPage();
        flushLeaf(next, false);
        add(0, {LastKey, LastRecord, LeafPage});
        LeafLeft = LeafPage;
        LeafPage = next;
        Leaf.Start();
        // A freshly started leaf holds one key of the tag's length, so the result is not checked
        // here.
        Leaf.Add(key, record);
    }
    LastKey.assign(key);
    // The last key and record are kept, because they become the separator of this leaf when it is
    // flushed.
    LastRecord = record;
}

// Writes a level's current interior node with the given right sibling.
void XBobjSortCDX::flush(std::size_t level, std::int32_t right) {
    Level& l = Levels[level];
    l.node.Right = right;
    std::array<std::uint8_t, kCDXPageSize> bytes;
    if (!CDXEncodeInterior(l.node, Format, bytes)) Tag.Corrupt(l.page);
    Tag.IndexFile.PageWrite(l.page, bytes);
}

// Appends an entry to an interior level, creating the level and its page when it does not exist
// yet. When the level is full it is written and its last entry moved up first.
void XBobjSortCDX::add(std::size_t level, CDXNodeEntry entry) {
    if (level == Levels.size()) {
        Levels.emplace_back();
        Levels[level].node.Attributes = CDXInterior;
        Levels[level].page = Tag.IndexFile.GetAvailPage();
    }
    if (static_cast<int>(Levels[level].node.Entries.size()) >= Tag.MaxKeys) {
        const std::int32_t next = Tag.IndexFile.GetAvailPage();
        flush(level, next);
        Level& full = Levels[level];
        CDXNodeEntry up = full.node.Entries.back();
        up.Link = full.page;
        const std::int32_t left = full.page;
        // The recursive add can grow Levels and move its elements, so the level is looked up again
        // instead of reusing `full`.
        add(level + 1, std::move(up));
        Level& again = Levels[level];
        again.node = CDXNode{};
        again.node.Attributes = CDXInterior;
        // The new node of this level continues the chain to the right of the page just written.
        again.node.Left = left;
        again.page = next;
    }
    Levels[level].node.Entries.push_back(std::move(entry));
}

// Consumes the sorted keys and finishes every level. It returns the root: one empty leaf, a single
// leaf, or the top interior page.
std::int32_t XBobjSortCDX::WriteTree() {
    TxbVariant key(256);
    std::int32_t record = 0;
    XBO_dBaseFld* table = Tag.IndexFile.Owner;
    while (GetNextKey(key, record)) {
        addLeafKey(key.View(), record);
        ++Written;
        if (table && !Tag.Directory) table->xbStatusUpdate(ProgressIndexWrite, Written, 0);
    }
    // No keys at all give an empty leaf root laid out for record number 0.
    if (Leaf.Count() == 0) {
        CDXNode empty;
        empty.Attributes = CDXLeafRoot;
        const std::int32_t page = Tag.IndexFile.GetAvailPage();
        std::array<std::uint8_t, kCDXPageSize> bytes;
        CDXEncodeLeaf(empty, Format, CDXLeafLayout::For(Tag.KeyLength, 0), bytes);
        Tag.IndexFile.PageWrite(page, bytes);
        return page;
    }
    // A single leaf never passed anything up, so it is the root itself.
    if (Levels.empty()) {
        flushLeaf(-1, true);
        return LeafPage;
    }
    flushLeaf(-1, false);
    add(0, {LastKey, LastRecord, LeafPage});
    std::int32_t root = 0;
    // Levels.size() is read on each round, because sending an entry up can split the level above
    // and add a new top level.
    for (std::size_t level = 0; level < Levels.size(); ++level) {
        Level& l = Levels[level];
        if (l.node.Entries.empty()) continue;
        // The top level is written as the interior root, with no right sibling.
        if (level + 1 == Levels.size()) {
            l.node.Attributes = CDXInteriorRoot;
            root = l.page;
            flush(level, -1);
        } else {
            flush(level, -1);
            CDXNodeEntry up = l.node.Entries.back();
            up.Link = l.page;
            add(level + 1, std::move(up));
        }
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// XBobjCDXFile

XBobjCDXFile::XBobjCDXFile(XBO_dBaseFld* table, const std::string& name, bool readWrite,
                           bool shared, bool create, bool overwrite)
    : XBobjIndexFile(table) {
    // Record numbers in a CDX index follow key order among equal keys, since leaf order compares
    // records after keys.
    RecnoInOrder = true;
    DiskFile = IndexFileOpen(table, name, ".cdx", readWrite, shared, create, overwrite);
    if (!DiskFile) return;
    const std::string base = ExtractFileNameOnly(IndexName);
    // A file longer than one page is taken to hold the directory header at offset 0.
    if (DiskFile->xbFileSize() > kCDXPageSize) {
        try {
            DirectoryTag = std::make_unique<XBobjCDXTag>(*this, base, 0, true);
            if (!Corrupted) {
                // New pages go after everything already in the file.
                ResetAvailPage();
                loadTags();
            }
        } catch (const EXbaseError&) {
            Corrupted = true;
        } catch (...) {
            // The base destructor would close the tags after the directory is gone.
            TagList.FreeAll();
            throw;
        }
    } else if (!create) {
        Corrupted = true;  // too short to hold the directory
    } else {
        // Creating starts an empty file, so the directory header takes pages 0 and 512.
        NextAvailPage = 0;
        DiskFile->xbTruncate(0);
        DropPageCaches();
        DirectoryTag = std::make_unique<XBobjCDXTag>(*this, base, -1, true);
        DirectoryTag->IndexTagNew(base, "", "", true, false);
    }
    if (!Corrupted && table) {
        // The file is the table's production index when its name, given the table's extension,
        // equals the table's name ignoring case. Example: ORDERS.CDX beside orders.dbf.
        std::filesystem::path mine(DiskFile->fileName());
        std::filesystem::path theirs(table->fileName());
        if (xbStrUpperCase(mine.replace_extension(theirs.extension()).string()) ==
            xbStrUpperCase(theirs.string()))
            table->xbSetProductionIndex();
    }
    // Any failure above leaves OpenOK false, not an exception, except errors other than
    // EXbaseError.
    OpenOK = !Corrupted;
}

XBobjCDXFile::~XBobjCDXFile() {
    // The tags write their paths while the directory and its free list are still here.
    TagList.FreeAll();
    // Errors from the directory's shutdown are dropped so destruction finishes.
    try {
        if (DirectoryTag) DirectoryTag->Shutdown();
    } catch (const std::exception&) {
    }
    DirectoryTag.reset();
}

// Opens every tag the directory lists. All directory entries are read, and the directory closed,
// before any tag is opened.
void XBobjCDXFile::loadTags() {
    const std::int64_t size = DiskFile->xbFileSize();
    XBobjCDXTag& dir = *DirectoryTag;
    std::vector<std::pair<std::string, std::int32_t>> entries;
    for (std::int32_t r = dir.KeyRead(ReadTop); r != 0 && !dir.TagEOF; r = dir.KeyRead(ReadNext))
        entries.emplace_back(std::string(dir.CurrentKey.View()), r);
    dir.TagClose();
    for (const auto& [name, offset] : entries) {
        // A listed header offset must be positive, aligned to 512, and have a full 1024-byte
        // header inside the file.
        if (offset <= 0 || offset % kCDXPageSize != 0 ||
            std::int64_t{offset} + kCDXHeaderSize > size) {
            Corrupted = true;
            return;
        }
        auto tag = std::make_unique<XBobjCDXTag>(*this, name, offset);
        // The tag just made failed to load and is dropped, and no further tags are opened.
        if (Corrupted) return;
        TagList.Add(std::move(tag));
    }
}

// Keeps the tag list sorted by name. A new tag goes before an existing tag of the same name.
void XBobjCDXFile::insertInNameOrder(std::unique_ptr<XBobjIndexTag> tag) {
    int at = 0;
    while (at < TagList.Count() && TagList[at]->TagName < tag->TagName) ++at;
    TagList.Insert(at, std::move(tag));
}

// Records a tag in the directory under its name. The header offset rides in Link, which KeyAdd
// copies into the stored record number.
void XBobjCDXFile::addDirectoryKey(const std::string& name, std::int32_t headerOffset) {
    XBobjIndexKeyData key(256);
    key.PutString(name);
    key.Link = headerOffset;
    DirectoryTag->TagOpen(0);
    DirectoryTag->KeyAdd(key);
    DirectoryTag->TagClose();
}

void XBobjCDXFile::removeDirectoryKey(const std::string& name, std::int32_t headerOffset) {
    XBobjIndexKeyData key(256);
    key.PutString(name);
    key.Link = headerOffset;
    XBobjCDXTag& dir = *DirectoryTag;
    dir.TagOpen(0);
    // An entry is deleted only when the name found carries this tag's header offset.
    if (dir.KeyFind(key, true) == headerOffset) dir.RootKey->DeleteKey();
    dir.TagClose();
}

// Creates and builds a tag, replacing any tag of the same name. The directory entry is added only
// after the build succeeds.
bool XBobjCDXFile::AddTag(std::string_view tagName, std::string_view keyExpr,
                          std::string_view forExpr, bool ascending, bool unique) {
    const std::string name = upperName(tagName);
    if (XBobjIndexTag* old = TagByName(name)) {
        removeDirectoryKey(name, old->HeaderPage);
        TagList.FreeOne(old);
    }
    auto owned = std::make_unique<XBobjCDXTag>(*this, name, -1);
    XBobjCDXTag* tag = owned.get();
    // A new tag's collation follows the file's GeneralCollate setting, not the replaced tag's.
    tag->Collation = GeneralCollate ? XBsetCDXCollateType::General : XBsetCDXCollateType::Machine;
    insertInNameOrder(std::move(owned));
    bool built = false;
    try {
        built = tag->IndexTagNew(name, keyExpr, forExpr, ascending, unique);
    } catch (...) {
        // On failure the half-built tag leaves the list. Its header and pages stay in the file as
        // unused space.
        TagList.FreeOne(tag);
        throw;
    }
    if (!built) {
        TagList.FreeOne(tag);
        return false;
    }
    addDirectoryKey(name, tag->HeaderPage);
    return true;
}

// Removes a tag from the directory and the list. With the last tag gone, Reindex rebuilds the file
// as the directory alone.
bool XBobjCDXFile::DeleteTag(std::string_view tagName) {
    XBobjIndexTag* tag = TagByName(upperName(tagName));
    if (!tag) return false;
    removeDirectoryKey(tag->TagName, tag->HeaderPage);
    TagList.FreeOne(tag);
    if (TagList.Count() == 0) Reindex();
    return true;
}

// Hands out pages at the end of the file, 512 bytes at a time, and never reuses freed ones. A
// negative next page is first reset from the file size.
std::int32_t XBobjCDXFile::GetAvailPage() {
    if (NextAvailPage < 0) ResetAvailPage();
    const std::int32_t page = NextAvailPage;
    NextAvailPage += kCDXPageSize;
    return page;
}

// Pending page writes are flushed first so the size includes them. The size is then rounded up to
// a page: 1300 bytes gives 1536.
std::int32_t XBobjCDXFile::ResetAvailPage() {
    FlushPageBatch();
    const std::int64_t size = DiskFile ? DiskFile->xbFileSize() : 0;
    NextAvailPage =
        static_cast<std::int32_t>((size + kCDXPageSize - 1) / kCDXPageSize * kCDXPageSize);
    return NextAvailPage;
}

void XBobjCDXFile::Reindex() {
    if (!DiskFile || !DirectoryTag) return;
    // A caller that holds the file's index lock already excludes every other writer.
    const bool ownLock = DiskFile->lockCount() == 0;
    if (ownLock && !DiskFile->xbLockFile()) xbError(_xbErrLockFailed, {IndexName});
    ScopeExit unlock([&] {
        if (ownLock) DiskFile->xbUnLock();
    });
    for (const auto& tag : TagList) tag->TagClose();
    DirectoryTag->TagClose();
    // Shortening needs the whole file; under a caller's index lock the old pages past the
    // rebuilt ones stay as unused space.
    if (DiskFile->FileFullyLocked()) DiskFile->xbTruncate(0);
    DropPageCaches();
    NextAvailPage = 0;
    XBobjCDXTag& dir = *DirectoryTag;
    // The directory header goes back to offsets 0 and 512, the first two pages of the rebuilt
    // file.
    dir.HeaderPage = GetAvailPage();
    GetAvailPage();
    dir.Version = 0;
    dir.HeaderChanged = true;
    // The directory is built empty. Each tag's key is added after that tag is rebuilt.
    dir.DoIndex();
    for (const auto& t : TagList) {
        auto* tag = static_cast<XBobjCDXTag*>(t.get());
        tag->HeaderPage = GetAvailPage();
        GetAvailPage();
        tag->Version = 0;
        tag->HeaderChanged = true;
        // The header is written before the build, so the tag's header exists before DoIndex writes
        // it again with the new root.
        tag->TagStore();
        tag->DoIndex();
        addDirectoryKey(tag->TagName, tag->HeaderPage);
    }
}

// Updates every tag for one record. When any tag changed, the directory's version counter is
// raised and written for other programs to notice.
bool XBobjCDXFile::TagUpdate(std::int32_t recordNumber, bool isNew) {
    const bool changed = XBobjIndexFile::TagUpdate(recordNumber, isNew);
    if (changed && DirectoryTag) {
        ++DirectoryTag->Version;
        DirectoryTag->HeaderChanged = true;
        DirectoryTag->TagStore();
    }
    return changed;
}

// Tells whether another program has written a shared file since our directory header was read. It
// compares the version counter at byte 8 of page 0, and a short read counts as a change.
bool XBobjCDXFile::ExternalChange() {
    if (!DiskFile || !DiskFile->isShared() || !DirectoryTag) return false;
    std::uint8_t bytes[12];
    if (DiskFile->xbRead(0, bytes, 12) != 12) return true;
    // The header bytes are deciphered first, as any page read from this file would be.
    cipher(bytes, 12, false);
    return getLE32(bytes + 8) != DirectoryTag->Version;
}

}  // namespace voltari
