/*
 * Sends bytes to stdout and flushes it, turning a failed call, or a stream error flag left by an
 * earlier call, into an OutputError that carries the first nonzero error number seen.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

namespace voltari::cli {

namespace {

[[noreturn]] void outputFailed(int error) {
    throw OutputError{std::string("could not write the output: ") +
                      (error ? std::strerror(error) : "write error")};
}

// The first failure's error number; stdio keeps only a flag.
int firstError = 0;

void check(bool ok) {
    if (ok && !std::ferror(stdout)) return;
    if (firstError == 0) firstError = errno;
    outputFailed(firstError);
}

}  // namespace

void writeOutput(const char* data, std::size_t size) {
    // Cleared first, so a failure that sets no errno leaves firstError at zero and reads as a
    // plain write error.
    errno = 0;
    check(std::fwrite(data, 1, size, stdout) == size);
}

void finishOutput() {
    errno = 0;
    check(std::fflush(stdout) == 0);
}

}  // namespace voltari::cli
