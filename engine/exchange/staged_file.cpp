/*
 * Stages an export. The constructor checks the target and creates an empty scratch file beside it,
 * which registerScratchFile records. The writer fills path(), then commit flushes it, sets its
 * permissions and renames it over the target. Until commit succeeds, the destructor deletes the
 * scratch file.
 */
#include "exchange/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "exchange/exchange_error.h"
#include "table/swap_intent.h"

namespace voltari {

namespace fs = std::filesystem;

StagedFile::StagedFile(std::string target, bool overwrite) : target_(std::move(target)) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link counts as replaceable, and the
    // rename replaces the link itself.
    const fs::file_status status = fs::symlink_status(target_, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            throw ExchangeError(target_ + " is a folder; name a file to write");
        if (!fs::is_regular_file(status) && !fs::is_symlink(status))
            throw ExchangeError(target_ + " is not a regular file; it cannot be replaced");
        if (!overwrite) throw ExchangeError(target_ + " exists; --overwrite replaces it");
    }
    const fs::path t(target_);
    const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
    // The scratch file sits in the target's folder so the rename stays on one file system:
    // out/data.csv gives out/.data.csv.~XXXXXX, whose Xs mkstemp fills in.
    std::string pattern = (folder / ("." + t.filename().string() + ".~XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw ExchangeError("cannot write in " + folder.string() + ": " + std::strerror(errno));
    ::close(fd);
    scratch_ = name.data();
    registerScratchFile(scratch_);
}

StagedFile::~StagedFile() {
    if (committed_) return;
    ::unlink(scratch_.c_str());
    forgetScratchFile(scratch_);
}

void StagedFile::commit() {
    const int fd = ::open(scratch_.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw ExchangeError("cannot write " + target_ + ": " + std::strerror(error));
    }
    ::close(fd);
    // mkstemp made the file for this user only; the output gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(scratch_.c_str(), 0666 & ~mask);
    if (::rename(scratch_.c_str(), target_.c_str()) != 0)
        throw ExchangeError("cannot write " + target_ + ": " + std::strerror(errno));
    committed_ = true;
    forgetScratchFile(scratch_);
}

}  // namespace voltari
