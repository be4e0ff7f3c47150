/*
 * Looks up an index extension in a fixed table of per-format limits and refuses a requested index
 * or tag that its format cannot hold. Each failed check raises its own message, in the order
 * descending, FOR, tag name length, key length.
 */
#include "index/index_limits.h"

#include <array>
#include <string>

#include "storage/globals.h"

namespace voltari {

std::optional<IndexFormatLimits> indexFormatLimits(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, IndexFormatLimits>, 4> kFormats{{
        {".ntx", {"NTX", 250, 0, true, true}},
        {".ndx", {"NDX", 100, 0, false, false}},
        {".cdx", {"CDX", 240, 10, true, true}},
        {".mdx", {"MDX", 250, 10, true, true}},
    }};
    for (const auto& [ext, limits] : kFormats)
        if (ext == extension) return limits;
    return std::nullopt;
}

void xbCheckIndexRequest(std::string_view extension, std::string_view fileName,
                         std::string_view tagName, int keyLength, bool descending, bool hasFor) {
    const auto limits = indexFormatLimits(extension);
    // An unknown extension is not checked at all.
    if (!limits) return;
    const std::string format(limits->format);
    if (descending && !limits->descending)
        xbError(_xbErrIndexOption, {format, "a descending order"});
    if (hasFor && !limits->forCondition) xbError(_xbErrIndexOption, {format, "a FOR condition"});
    // A maxTagName of 0 skips the name check.
    if (limits->maxTagName > 0 && static_cast<int>(tagName.size()) > limits->maxTagName)
        xbError(_xbErrIndexTagLength, {tagName, limits->maxTagName});
    if (keyLength > limits->maxKeyLength)
        xbError(_xbErrIndexKeyLength, {fileName, keyLength, format, limits->maxKeyLength});
}

}  // namespace voltari
