// The common body of the memo fuzz targets: arbitrary bytes as a memo file of one format,
// every block read, then texts written over the memos found and new ones appended.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "storage/globals.h"
#include "storage/memo.h"

namespace voltari::fuzz {

template <class Memo>
void runMemoInput(const std::uint8_t* data, std::size_t size, std::uint8_t version,
                  const char* extension) {
    static ScratchFile table(".dbf");
    ScratchFile::writeTo(table.sibling(extension), data, size);
    try {
        Memo memo(nullptr, table.path(), "", true, false, version);
        const std::int64_t blocks = std::min<std::int64_t>(
            (memo.xbFileSize() + memo.blockSize() - 1) / memo.blockSize(), 64);
        std::uint64_t sum = 0;
        std::int64_t found = 0;
        // The read-ahead of whole-table copies must read every block as the plain read does,
        // forward and then backward through one window.
        MemoReadAhead ahead;
        std::vector<std::uint8_t> viaAhead;
        auto readAhead = [&](std::int64_t b) -> std::string {
            memo.moMemoReadAhead(b, viaAhead, ahead);
            return {viaAhead.begin(), viaAhead.end()};
        };
        for (int pass = 0; pass < 2; ++pass) {
            for (std::int64_t i = 0; i <= blocks + 1; ++i) {
                const std::int64_t b = pass == 0 ? i : blocks + 1 - i;
                std::string text;
                bool failed = false;
                try {
                    text = memo.moMemoText(b);
                } catch (const EXbaseException&) {
                    failed = true;
                }
                try {
                    if (readAhead(b) != text || failed) std::abort();
                } catch (const EXbaseException&) {
                    if (!failed) std::abort();
                }
                if (pass > 0 || failed) continue;
                sum += text.size() + (text.empty() ? 0 : static_cast<unsigned char>(text.back()));
                if (!text.empty() && found == 0) found = b;
            }
        }
        // Writes over what the file claims, then new memos: the header and the free chain are
        // taken as the file has them.
        for (std::int64_t i = 0; i < 6; ++i) {
            const std::size_t length = static_cast<std::size_t>((i * 613 + size) % 2100);
            const std::string text(length, static_cast<char>('a' + i));
            try {
                const std::int64_t at = memo.moMemoWriteText(text, i % 2 ? found : 0);
                if (i % 2) found = at;
                if (memo.moMemoText(at) != text && (version != 0x83 || length < 65519))
                    std::abort();
            } catch (const EXbaseException&) {
            }
        }
        if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();
    } catch (const EXbaseException&) {
    }
}

}  // namespace voltari::fuzz
