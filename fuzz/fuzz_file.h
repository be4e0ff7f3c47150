// A scratch file per fuzzing process, holding the current input, removed at exit.
#pragma once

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

}  // namespace voltari::fuzz
