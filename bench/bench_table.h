// A large dBase III table in the temporary folder, written once per benchmark program and
// removed at exit. `row(n, buffer)` formats record n (deletion flag first) into the buffer.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace voltari::bench {

struct BenchField {
    const char* name;
    char type;
    std::uint8_t length;
    std::uint8_t decimals = 0;
};

// ID N10, NAME C30, BORN D8, ACTIVE L1, AMOUNT N12.2: 62 bytes a record; the shape of the
// reading and conversion benchmarks.
inline const std::vector<BenchField> kPeopleFields = {{"ID", 'N', 10},
                                                      {"NAME", 'C', 30},
                                                      {"BORN", 'D', 8},
                                                      {"ACTIVE", 'L', 1},
                                                      {"AMOUNT", 'N', 12, 2}};

inline std::string writeBenchTable(const std::string& stem, const std::vector<BenchField>& fields,
                                   int records,
                                   const std::function<void(int, char*, std::size_t)>& row) {
    const auto path =
        std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".dbf");
    const auto hl = static_cast<std::uint16_t>(32 + 32 * fields.size() + 1);
    std::uint16_t rl = 1;
    for (const auto& f : fields) rl = static_cast<std::uint16_t>(rl + f.length);
    std::vector<std::uint8_t> h(hl, 0);
    h[0] = 0x03;
    std::memcpy(&h[4], &records, 4);
    std::memcpy(&h[8], &hl, 2);
    std::memcpy(&h[10], &rl, 2);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = static_cast<std::uint8_t>(fields[i].type);
        d[16] = fields[i].length;
        d[17] = fields[i].decimals;
    }
    h[hl - 1] = 0x0D;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(h.data(), 1, h.size(), f);
    std::vector<char> rec(rl + 64u);
    for (int n = 1; n <= records; ++n) {
        row(n, rec.data(), rec.size());
        std::fwrite(rec.data(), 1, rl, f);
    }
    std::fputc(0x1A, f);
    // On disk before any timing starts: the kernel writing the table back in the background
    // slowed the first repetitions by a third.
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    static std::vector<std::string> written;
    if (written.empty())
        std::atexit([] {
            for (const auto& p : written) std::filesystem::remove(p);
        });
    written.push_back(path.string());
    return path.string();
}

}  // namespace voltari::bench
