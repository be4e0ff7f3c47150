// Memo files and the table cipher: appending and reading memos of each format, rewriting
// dBase IV memos through the free chain, and the cipher's per-password and per-byte costs.
// Run: build/release/bench/memo_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/bytes.h"
#include "storage/encryption.h"
#include "storage/memo.h"

using namespace voltari;

namespace {

// A scratch table name whose memo file starts empty in the given format.
class ScratchMemo {
  public:
    // The name carries the process id. Every instance in one process shares it, so the memo file
    // is rewritten for each benchmark and removed by the destructor before the next.
    explicit ScratchMemo(std::uint8_t version) : version_(version) {
        base_ = (std::filesystem::temp_directory_path() /
                 ("voltari-memo-bench-" + std::to_string(::getpid())))
                    .string();
        // Version 0xF5 gets an .fpt file; every other version gets .dbt.
        memo_ = base_ + (version == 0xF5 ? ".fpt" : ".dbt");
        // A 512-byte zero-filled header. The FPT fields are written big-endian, the DBT ones below
        // little-endian.
        std::vector<std::uint8_t> h(512, 0);
        if (version == 0xF5) {
            putBE32(h.data(), 8);
            h[7] = 64;
        } else {
            putLE32(h.data(), 1);
            // Only 0x8B writes 512 at offset 20. BM_DBase4Rewrite rounds memo sizes to that same
            // 512-byte block.
            if (version == 0x8B) putLE16(&h[20], 512);
        }
        std::FILE* f = std::fopen(memo_.c_str(), "wb");
        std::fwrite(h.data(), 1, h.size(), f);
        std::fclose(f);
    }
    ~ScratchMemo() { std::filesystem::remove(memo_); }
    // The memo class is chosen by version: 0x8B and 0xF5 get their own classes, and any other
    // value (0x83 here) gets XBobjMemo.
    std::unique_ptr<XBobjMemo> open() const {
        const std::string table = base_ + ".dbf";
        if (version_ == 0x8B)
            return std::make_unique<XBobjMemo4>(nullptr, table, "", true, false, version_);
        if (version_ == 0xF5)
            return std::make_unique<XBobjFXMemo20>(nullptr, table, "", true, false, version_);
        return std::make_unique<XBobjMemo>(nullptr, table, "", true, false, version_);
    }

  private:
    std::uint8_t version_;
    std::string base_, memo_;
};

void BM_MemoAppend(benchmark::State& state) {
    const auto version = static_cast<std::uint8_t>(state.range(0));
    const std::string text(static_cast<std::size_t>(state.range(1)), 'm');
    ScratchMemo scratch(version);
    auto memo = scratch.open();
    // Passing 0 as the old block, as for a memo never written, makes each call add a new memo.
    for (auto _ : state) benchmark::DoNotOptimize(memo->moMemoWriteText(text, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
// Three formats times two sizes make six runs.
BENCHMARK(BM_MemoAppend)
    ->ArgsProduct({{0x83, 0x8B, 0xF5}, {100, 4000}})
    ->ArgNames({"version", "bytes"});

void BM_MemoRead(benchmark::State& state) {
    const auto version = static_cast<std::uint8_t>(state.range(0));
    const std::string text(static_cast<std::size_t>(state.range(1)), 'm');
    ScratchMemo scratch(version);
    auto memo = scratch.open();
    std::vector<std::int64_t> blocks;
    // 256 memos are written before timing and then read round-robin, so reads do not repeat one
    // block back to back.
    for (int i = 0; i < 256; ++i) blocks.push_back(memo->moMemoWriteText(text, 0));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(memo->moMemoText(blocks[i++ % blocks.size()]));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_MemoRead)
    ->ArgsProduct({{0x83, 0x8B, 0xF5}, {100, 4000}})
    ->ArgNames({"version", "bytes"});

// Rewrites of 1,000 dBase IV memos between one and eight blocks: release, first fit, and the
// joining of free runs when nothing fits. Reports the file's size in blocks at the end.
void BM_DBase4Rewrite(benchmark::State& state) {
    ScratchMemo scratch(0x8B);
    auto memo = scratch.open();
    std::vector<std::int64_t> blocks(1000, 0);
    unsigned seed = 1;
    std::int64_t live = 0;
    for (auto _ : state) {
        // An unsigned LCG that wraps modulo 2^32. The first step gives seed 1103527590, so memo n
        // = 654 is rewritten with ((seed >> 4) % 8) * 512 + 100 = 1124 bytes. Lengths run from 100
        // to 3684.
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = (seed >> 8) % blocks.size();
        const std::size_t length = ((seed >> 4) % 8) * 512 + 100;
        // The memo's previous block is passed in, so its space can be released or reused rather
        // than always appended.
        blocks[n] = memo->moMemoWriteText(std::string(length, 'r'), blocks[n]);
    }
    for (auto b : blocks)
        if (b) live += (memo->moMemoSize(b) + 8 + 511) / 512;
    // Counts every 512-byte block of the file, header included, to compare with the live count.
    state.counters["file_blocks"] = static_cast<double>(memo->xbFileSize() / 512);
    state.counters["live_blocks"] = static_cast<double>(live);
}
// A fixed iteration count keeps the two counters comparable between runs.
BENCHMARK(BM_DBase4Rewrite)->Iterations(20000);

void BM_KeyDerivation(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CipherKey("a table password"));
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);

void BM_CipherRecord(benchmark::State& state) {
    DBEncryption cipher;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(state.range(0)), ' ');
    cipher.key("a table password");
    for (auto _ : state) {
        // Works in place, with the same buffer as source and destination, over a record of spaces.
        cipher("a table password", record.data(), record.data(), record.size(), EncryptDirection);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Record buffers of 64, 512 and 32,768 bytes.
BENCHMARK(BM_CipherRecord)->Arg(64)->Arg(512)->Arg(32768);

}  // namespace

BENCHMARK_MAIN();
