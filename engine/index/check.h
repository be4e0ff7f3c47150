// Verifying one tag against its table: page structure (every page linked once, leaves at one
// depth, page checks of the format), key order, one entry per record that the FOR condition
// accepts (a unique tag: one per key value), and every key equal to the expression's value for
// its record. Reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voltari {

class XBO_dBaseFld;
class XBobjIndexTag;

struct IndexCheckResult {
    std::int64_t keys = 0;
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// Problems are sentences such as "record 12 has no entry"; a damaged page ends the check with
// the engine's message as the last problem. The tag is left closed.
IndexCheckResult checkIndexTag(XBO_dBaseFld& table, XBobjIndexTag& tag);

}  // namespace voltari
