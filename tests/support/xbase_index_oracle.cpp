/*
 * Runs a Perl walker script as a separate process to list the record numbers of an index file in
 * the order XBase::Index reads them. It also checks whether perl and that module can run at all.
 * That check runs once, because its result is cached in a function-local static.
 */
#include "xbase_index_oracle.h"

#include <sstream>

#include "test_support.h"

namespace voltari::test {

namespace {

std::string walkerScript() {
    return std::string(VOLTARI_SOURCE_DIR) + "/tests/support/xbase_index_walk.pl";
}

}  // namespace

std::string xbaseIndexUnavailable() {
    static const std::string why = [] {
        std::string out, err;
        int rc = runCommand({"perl", "-MXBase::Index", "-e", "1"}, &out, &err);
        // 127 is the exit status the child uses when the program cannot be executed.
        if (rc == 127) return std::string("perl is not installed");
        if (rc != 0)
            return "perl cannot load XBase::Index (Debian package libdbd-xbase-perl): " + err;
        return std::string();
    }();
    return why;
}

std::optional<std::vector<std::int32_t>> xbaseIndexOrder(const std::string& indexFile,
                                                         const std::string& tag,
                                                         std::string* error) {
    std::vector<std::string> argv{"perl", walkerScript(), indexFile};
    if (!tag.empty()) argv.push_back(tag);
    std::string out, err;
    int rc = runCommand(argv, &out, &err);
    if (rc != 0) {
        // Falls back to the exit status when perl wrote nothing to stderr.
        if (error) *error = err.empty() ? "exit status " + std::to_string(rc) : err;
        return std::nullopt;
    }
    std::vector<std::int32_t> order;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) order.push_back(static_cast<std::int32_t>(std::stol(line)));
    return order;
}

}  // namespace voltari::test
