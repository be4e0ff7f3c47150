// What each index format can store, checked before a new index or tag is written: a format
// that cannot hold an option must refuse it, not build something else under its name.
//
//   format  key bytes  tag name  descending  FOR
//   .ntx    250        -         yes         yes
//   .ndx    100        -         no          no
//   .cdx    240        10        yes         yes
//   .mdx    250        10        yes         yes
//
// The MDX key limit is the longest key the build sorter takes; the CDX one the longest its
// header lets a reader take back. NTX and NDX name their single order by the file name.
#pragma once

#include <optional>
#include <string_view>

#include "storage/globals.h"

namespace voltari {

// The messages of the refusals.
inline constexpr MessageId _xbErrIndexOption{64544};     // "%s index files cannot store %s"
inline constexpr MessageId _xbErrIndexTagLength{64545};  // "Tag name %s is longer than %d ..."
inline constexpr MessageId _xbErrIndexKeyLength{64546};  // "Key of index %s is %d bytes; ..."

struct IndexFormatLimits {
    std::string_view format;  // "NTX", as messages name it
    int maxKeyLength;
    int maxTagName;  // 0: the format has no tag names
    bool descending;
    bool forCondition;
};

// The limits of the format of a lower-case extension with its dot (".ntx"); nothing for an
// unknown one.
std::optional<IndexFormatLimits> indexFormatLimits(std::string_view extension);

// Raises the message naming the limit when the format of `extension` cannot store the
// request; `keyLength` is the key's length in bytes (0 when not known).
void xbCheckIndexRequest(std::string_view extension, std::string_view fileName,
                         std::string_view tagName, int keyLength, bool descending,
                         bool hasFor);

}  // namespace voltari
