// The Visual FoxPro table builder (version 0x30) and the null flags of such tables.
//
// New table file:
//
//   OFFSET          SIZE  DESCRIPTION
//      0              1   0x30
//      1              3   today: year mod 100, month, day
//      4              4   record count 0
//      8              2   header length = 32 + 32 * descriptors + 1 + 263
//     10              2   record length = 1 + the field lengths
//     28              1   flags: 0x02 when a memo-like field (M, G, W) is defined
//     29              1   language driver
//     32        32 * n   descriptors: name (10 characters, NUL-padded), type at 11, the field's
//                         offset in the record (LE32) at 12, length at 16, decimals at 17,
//                         flags at 18 (0x01 system, 0x02 nullable, 0x04 binary, 0x0C
//                         auto-increment), next auto-increment value (LE32) at 19, step at 23
//   32 + 32n          1   0x0D
//   33 + 32n        263   backlink area (the database container's path; zeros: none)
//   296 + 32n         1   0x1A
//
// Field sizes: I 4, Y 8 (4 decimals), T 8, B 8, M/G/W 4 (binary block numbers), D 8, L 1,
// C/V/Q 1 to 254. When any field is nullable or variable (V, Q), a last, system field
// "_NullFlags" (type '0') holds one bit per such field, in field order, from bit 0 of its first
// byte: a nullable field's null bit, then a variable field's "shorter" bit (the value's length
// is then in the field's last byte).
//
// The memo file is the FoxPro one (.fpt, blocks of 64 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "storage/dbf_build.h"

namespace voltari {

struct XBR_DBFField;

inline constexpr std::uint8_t kVfpFieldSystem = 0x01;
inline constexpr std::uint8_t kVfpFieldNullable = 0x02;
inline constexpr std::uint8_t kVfpFieldBinary = 0x04;
inline constexpr std::uint8_t kVfpFieldAutoIncrement = 0x0C;

class XBO_VFPBuild : public XBO_DBFoxBuild {
  public:
    explicit XBO_VFPBuild(const std::string& fileName);
    ~XBO_VFPBuild() override;

    // A field without flags.
    void InsertField(std::string_view name, char type, int length, int decimals) override;
    // A field with descriptor flags; `autoNext` and `autoStep` for an auto-increment I field.
    // Types and sizes are not checked (see the table above for what readers expect).
    void InsertVfpField(std::string_view name, char type, int length, int decimals,
                        std::uint8_t flags, std::uint32_t autoNext = 0, std::uint8_t autoStep = 0);
    void WriteDBF() override;
};

// The bit of `field`'s null flag in the table's "_NullFlags" field, and of its "shorter" flag
// (V, Q); nullopt when the field has none (or the table no such field).
struct VfpNullBits {
    std::optional<int> nullBit;
    std::optional<int> shorterBit;
};
std::vector<VfpNullBits> vfpNullBits(std::span<const XBR_DBFField> fields);
// The "_NullFlags" field of the table, or null.
const XBR_DBFField* vfpNullFlagsField(std::span<const XBR_DBFField> fields);
// Whether bit `bit` is set in the record's null flags (false when outside the field).
bool vfpFlagSet(const XBR_DBFField& nullFlags, std::span<const std::uint8_t> record, int bit);

}  // namespace voltari
