/*
 * Builds Visual FoxPro (0x30) table headers and reads back their null flags. InsertVfpField turns
 * each field into a 32-byte descriptor, sizing it by type, and queues it. WriteDBF adds a
 * _NullFlags system field when any bits are needed, assigns record offsets and writes the whole
 * header at offset 0. vfpNullFlagsField, vfpNullBits and vfpFlagSet locate that field, number its
 * bits in the order WriteDBF counted them, and test one bit of a record.
 */
#include "storage/vfp_build.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

#include "storage/bytes.h"
#include "storage/constants.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"

namespace voltari {

namespace {

// Size of the zero-filled backlink area between the 0x0D terminator and the end-of-file mark; it
// counts in the header length.
constexpr std::size_t kBacklink = 263;

// Types that get a "shorter" bit in _NullFlags besides any null bit.
bool variableType(char type) {
    return type == 'V' || type == 'Q';
}

}  // namespace

XBO_VFPBuild::XBO_VFPBuild(const std::string& fileName) : XBO_DBFoxBuild(fileName) {
    MemoVersion = 0x30;
}

XBO_VFPBuild::~XBO_VFPBuild() {
    completeOnDestruction();
}

void XBO_VFPBuild::InsertField(std::string_view name, char type, int length, int decimals) {
    InsertVfpField(name, type, length, decimals, 0);
}

void XBO_VFPBuild::InsertVfpField(std::string_view name, char type, int length, int decimals,
                                  std::uint8_t flags, std::uint32_t autoNext,
                                  std::uint8_t autoStep) {
    // A field with no name is dropped without adding a descriptor.
    if (name.empty()) return;
    XBR_FieldBytes d{};
    // Longer names are cut to 10 characters; the zero-filled descriptor pads shorter ones with
    // NULs.
    const std::size_t n = std::min<std::size_t>(name.size(), 10);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
    type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    d[11] = static_cast<std::uint8_t>(type);
    // Fixed-size types override the caller's length, and all but B also override decimals. M, G
    // and W set HasMemoField, which WriteDBF puts into header byte 28.
    switch (type) {
        case 'I':
            length = 4;
            decimals = 0;
            break;
        case 'Y':
            length = 8;
            decimals = 4;
            break;
        case 'T':
            length = 8;
            decimals = 0;
            break;
        case 'B':
            length = 8;
            break;
        case 'M':
        case 'G':
        case 'W':
            length = 4;
            decimals = 0;
            HasMemoField = true;
            break;
        case 'D':
            length = 8;
            decimals = 0;
            break;
        case 'L':
            length = 1;
            decimals = 0;
            break;
        default:
            break;
    }
    d[16] = static_cast<std::uint8_t>(length);
    d[17] = static_cast<std::uint8_t>(decimals);
    d[18] = flags;
    // Both auto-increment bits must be set before the next value and step are written; otherwise
    // bytes 19..23 stay zero.
    if ((flags & kVfpFieldAutoIncrement) == kVfpFieldAutoIncrement) {
        putLE32(&d[19], autoNext);
        d[23] = autoStep;
    }
    Add(std::make_unique<XBR_FieldBytes>(d));
}

void XBO_VFPBuild::WriteDBF() {
    // The null flags: one bit per nullable field and one per variable field.
    int bits = 0;
    // A field can add two bits: a nullable V field counts twice.
    for (const auto& item : Items) {
        if ((*item)[18] & kVfpFieldNullable) ++bits;
        if (variableType(static_cast<char>((*item)[11]))) ++bits;
    }
    std::vector<XBR_FieldBytes> descriptors;
    for (const auto& item : Items) descriptors.push_back(*item);
    // With one nullable C field and one V field, bits is 2 and _NullFlags gets (2 + 7) / 8 = 1
    // byte.
    if (bits > 0) {
        XBR_FieldBytes d{};
        std::memcpy(d.data(), "_NullFlags", 10);
        d[11] = '0';
        d[16] = static_cast<std::uint8_t>((bits + 7) / 8);
        d[18] = kVfpFieldSystem | kVfpFieldBinary;
        descriptors.push_back(d);
    }
    // The record's first byte precedes all fields. Continuing the example with C(10), V(20) and
    // _NullFlags, the offsets are 1, 11 and 31, and RecordLength is 32.
    std::uint32_t offset = 1;
    for (XBR_FieldBytes& d : descriptors) {
        putLE32(&d[12], offset);
        offset += d[16];
    }
    RecordLength = offset;
    // With those three descriptors the header is 32 + 96 + 1 + 263 = 392 bytes.
    const std::size_t headerLength = 32 + descriptors.size() * 32 + 1 + kBacklink;
    if (headerLength > 0xFFFF || RecordLength > 0xFFFF) xbError(_xbErrInvalidFieldList);
    // One byte past the header holds the end-of-file mark; the record count at bytes 4..7 stays
    // zero from this fill.
    std::vector<std::uint8_t> bytes(headerLength + 1, 0);
    bytes[0] = 0x30;
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    bytes[1] = static_cast<std::uint8_t>(local.tm_year % 100);
    bytes[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    bytes[3] = static_cast<std::uint8_t>(local.tm_mday);
    putLE16(&bytes[8], static_cast<std::uint16_t>(headerLength));
    putLE16(&bytes[10], static_cast<std::uint16_t>(RecordLength));
    bytes[28] = HasMemoField ? 0x02 : 0x00;
    bytes[29] = LanguageDriver;
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        std::memcpy(&bytes[32 * (i + 1)], descriptors[i].data(), 32);
    bytes[32 + descriptors.size() * 32] = 0x0D;
    bytes[headerLength] = EOFMark;
    File->xbWrite(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// System fields are skipped, so _NullFlags gets no bit. A nullable C, a V and a nullable V field
// get null bit 0, shorter bit 1, null bit 2 and shorter bit 3. Without _NullFlags every entry
// stays empty.
std::vector<VfpNullBits> vfpNullBits(std::span<const XBR_DBFField> fields) {
    std::vector<VfpNullBits> result(fields.size());
    if (!vfpNullFlagsField(fields)) return result;
    int bit = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const XBR_DBFField& f = fields[i];
        if (f.raw[18] & kVfpFieldSystem) continue;
        if (f.raw[18] & kVfpFieldNullable) result[i].nullBit = bit++;
        if (variableType(f.type)) result[i].shorterBit = bit++;
    }
    return result;
}

const XBR_DBFField* vfpNullFlagsField(std::span<const XBR_DBFField> fields) {
    for (const XBR_DBFField& f : fields)
        if (f.type == '0' && (f.raw[18] & kVfpFieldSystem)) return &f;
    return nullptr;
}

bool vfpFlagSet(const XBR_DBFField& nullFlags, std::span<const std::uint8_t> record, int bit) {
    const std::size_t at = nullFlags.offset + static_cast<std::size_t>(bit / 8);
    // Bit 9 is byte offset + 1, bit 1. Negative bits, bits past the field's length and bytes past
    // the record read as unset.
    if (bit < 0 || static_cast<std::uint32_t>(bit / 8) >= nullFlags.length || at >= record.size())
        return false;
    return (record[at] >> (bit % 8)) & 1;
}

}  // namespace voltari
