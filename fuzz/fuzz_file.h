// A scratch file per fuzzing process, holding the current input, removed at exit.
#pragma once

#include <algorithm>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace voltari::fuzz {

class ScratchFile {
  public:
    explicit ScratchFile(const std::string& extension) {
        const char* tmp = std::getenv("TMPDIR");
        base_ =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/voltari-fuzz-" + std::to_string(::getpid());
        path_ = base_ + extension;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    // The same folder and base name with another extension (for companion files).
    std::string sibling(const std::string& extension) const { return base_ + extension; }
    void write(const std::uint8_t* data, std::size_t size) const { writeTo(path_, data, size); }
    static void writeTo(const std::string& path, const std::uint8_t* data, std::size_t size) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

  private:
    std::string base_;
    std::string path_;
};

// Splits the input into a memo file and a table: the first two bytes (little-endian) say how
// many of the following bytes make the memo file, written under both memo extensions beside
// `table` (in upper case on request, which the file-name case rules must find). False when the
// input is too short to say.
inline bool writeTableWithMemo(const ScratchFile& table, const std::uint8_t* data, std::size_t size,
                               bool upperCaseMemo = false) {
    if (size < 2) return false;
    const std::size_t memoSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const std::uint8_t* memo = data + 2;
    table.write(memo + memoSize, size - 2 - memoSize);
    ScratchFile::writeTo(table.sibling(upperCaseMemo ? ".DBT" : ".dbt"), memo, memoSize);
    ScratchFile::writeTo(table.sibling(upperCaseMemo ? ".FPT" : ".fpt"), memo, memoSize);
    return true;
}

}  // namespace voltari::fuzz
