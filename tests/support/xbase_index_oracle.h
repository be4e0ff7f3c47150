// Perl's XBase::Index as an independent reader of index files: the order in which it walks an
// NTX, NDX, CDX or MDX file. Tests compare our walk with it; a test skips (GTEST_SKIP) with
// the reason when perl or the module is missing.
//
// Mind the module's known misreadings before comparing: an NTX with a FOR condition, a
// descending CDX tag and some trees deeper than two levels are not walked in the file's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voltari::test {

// Why the oracle cannot run here (perl or XBase::Index missing), or empty when it can.
std::string xbaseIndexUnavailable();

// The record numbers in the order XBase::Index reads `indexFile` (the tag `tag` of a CDX or MDX
// file when not empty). nullopt when the module refused the file; `error` then holds its words.
std::optional<std::vector<std::int32_t>> xbaseIndexOrder(const std::string& indexFile,
                                                         const std::string& tag = {},
                                                         std::string* error = nullptr);

}  // namespace voltari::test

// Skips the current test when the oracle cannot run.
#define SKIP_WITHOUT_XBASE_INDEX()                                             \
    do {                                                                       \
        if (auto why = ::voltari::test::xbaseIndexUnavailable(); !why.empty()) \
            GTEST_SKIP() << why;                                               \
    } while (0)
