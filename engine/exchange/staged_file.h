// A file written under a scratch name in its target's folder and renamed into place only when
// whole, so that a failed or interrupted export never leaves a partial file under the name
// the user gave (nor harms a file that was there before).
#pragma once

#include <string>

namespace voltari {

class StagedFile {
  public:
    // Refuses a target that exists unless `overwrite`, and one that is not a regular file
    // (a folder, a device) always. The scratch file exists (empty) once this returns.
    StagedFile(std::string target, bool overwrite);
    // Removes the scratch file unless committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return scratch_; }
    const std::string& target() const { return target_; }
    // Flushes the scratch file to disk and renames it to the target.
    void commit();

  private:
    std::string target_;
    std::string scratch_;
    bool committed_ = false;
};

}  // namespace voltari
