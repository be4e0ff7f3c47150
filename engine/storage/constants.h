// Constants, enumerations and progress codes shared by every layer of the engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace voltari {

// A logical field or text whose first character is one of these reads as true.
inline constexpr std::string_view LogicalTrue = "TtYyJj";
// Letters read as false when text is put into a logical field.
inline constexpr std::string_view LogicalFalse = "FfNn";
// Written after the last record of a table and at the end of a new memo header.
inline constexpr std::uint8_t EOFMark = 0x1A;
// The folder separator of the stored names; paths themselves go through std::filesystem.
inline constexpr std::string_view XBFileSep = "\\";

// Lock geometry shared with other programs (see disk_file.h for the byte ranges).
enum class XBsetLokProtocol : std::uint8_t { Default, DB4Lock, ClipLock, FoxLock };

// Whether an index tag keeps one entry per key value.
enum class XBsetIndexUnique : std::uint8_t { Unique, Duplicates };

// Order requested when an index tag is built or a table is sorted.
enum class XBsetSortStatus : std::uint8_t {
    Ascending,
    Descending,
    SortUp,
    SortDown,
    SortDictUp,
    SortDictDown,
    NoSort,
    AscendingGeneral,
    DescendingGeneral
};

// Progress codes passed to xbStatusUpdate (code, value 1, value 2). An operation reports
// ProgressBegin once (value 1 its own code, value 2 the number of steps), then its own code
// with the current step, then ProgressEnd.
enum ProgressCode : int {
    ProgressBegin = -1,
    ProgressEnd = 0,
    ProgressIndexRead = 1,
    ProgressIndexWrite = 2,
    ProgressSort = 5,
    ProgressCopy = 6,
    ProgressPack = 11,
    ProgressSearch = 21,
    ProgressCheck = 22,
};

// Lock retries, program-wide: attempts = XBwrdAccessMiliSeconds / XBwrdAccessMSecDelay,
// sleeping XBwrdAccessMSecDelay milliseconds after each failed one.
struct LockRetrySettings {
    std::uint16_t XBwrdAccessMiliSeconds = 5000;
    std::uint16_t XBwrdAccessMSecDelay = 50;
};
LockRetrySettings& lockRetrySettings();

}  // namespace voltari
