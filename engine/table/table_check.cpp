/*
 * Checks a table file and returns every problem found as a kind, a record number, a field name and
 * a detail, rather than stopping at the first. A leftover intent file and scratch files are
 * reported first, then the table is opened, and a failure there ends the check. Next come the
 * header record count against the file size, the end mark, the structural index, and whether the
 * field descriptors cover the record. Finally every record is read in batches to check deletion
 * flags, numbers, dates and memo pointers, including memo blocks claimed by more than one field.
 */
#include "table/table_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "storage/blanks.h"
#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_number.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "table/handler.h"
#include "table/swap_intent.h"

namespace voltari {

// Blanks are trimmed, so an all-blank field gives an empty string, which the callers treat as no
// value.
std::string fieldText(const std::uint8_t* p, std::size_t n) {
    return std::string(trimBlanks(std::string_view(reinterpret_cast<const char*>(p), n)));
}

// The file size is rounded up to whole blocks, so 1000 bytes with 512-byte blocks gives 2. The
// first four bytes are read as a big-endian number for FoxPro and a little-endian one otherwise. A
// positive value caps the result, so 5 with 2 blocks gives 2; zero or an unreadable header gives
// the block count.
std::int64_t memoUsedEnd(XBobjMemo& memo, MemoKind kind) {
    const std::int64_t blocks = (memo.xbFileSize() + memo.blockSize() - 1) / memo.blockSize();
    std::uint8_t head[4] = {};
    std::int64_t next = 0;
    if (memo.xbRead(0, head, 4) == 4)
        next = kind == MemoKind::FoxPro
                   ? (std::int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3]
                   : std::int64_t{getLE32(head)};
    return next > 0 ? std::min(next, blocks) : blocks;
}

bool holdsMemoBlock(char t) {
    return t == 'M' || t == 'B' || t == 'G';
}

// The text must be eight digits before std::stoi runs, which keeps it from throwing. The first
// four digits give the year, the next two the month and the last two the day, and isValidDate
// decides the rest.
bool validDateText(const std::string& text) {
    if (text.size() != 8) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(4, 2)),
              d = std::stoi(text.substr(6, 2));
    return isValidDate(y, m, d);
}

std::vector<TableProblem> checkTableFile(const std::string& fileName, const std::string& password) {
    std::vector<TableProblem> problems;
    std::error_code ec;
    const std::string intent = tableSwapIntentName(fileName);
    // The pending swap is pushed first, because the structural-index check below looks for it at
    // the front of the list.
    if (!intent.empty() && std::filesystem::exists(intent, ec))
        problems.push_back({"pending-swap", 0, "", intent});
    // The next exclusive use of the table removes them.
    for (const std::string& path : leftoverScratchFiles(fileName, {}, false))
        problems.push_back({"scratch-file", 0, "", path});

    std::unique_ptr<XBO_dBaseFld> table;
    try {
        table = std::make_unique<XBO_dBaseFld>(fileName, password, false, true);
    } catch (const EXbaseError& e) {
        problems.push_back({"header", 0, "", e.what()});
        return problems;
    }
    const std::int64_t count = table->recordCount();
    const std::uint32_t headerCount = table->header().recordCount();
    // The count from the file size is compared with the count stored in the header.
    if (headerCount != count)
        problems.push_back({"record-count", 0, "",
                            "header says " + std::to_string(headerCount) +
                                ", the file size gives " + std::to_string(count)});
    // The end mark is expected right after the last record: a 322-byte header and 10 records of 50
    // bytes put it at offset 822.
    const std::int64_t end = table->headerLength() + count * std::int64_t{table->recordLength()};
    std::uint8_t mark = 0;
    if (table->xbRead(end, &mark, 1) < 1 || mark != 0x1A)
        problems.push_back({"end-mark", 0, "", "no end mark at offset " + std::to_string(end)});
    // The structural index the header names: opened as every open does, without finishing a
    // pending swap (the open would write).
    const bool swapPending = !problems.empty() && problems.front().kind == "pending-swap";
    if ((table->header().flags() & 0x01) && !swapPending) {
        try {
            XBO_dBHandler withIndex(fileName, password, false, true);
            for (const std::string& warning : withIndex.openWarnings())
                problems.push_back({"structural-index", 0, "", warning});
        } catch (const EXbaseException& e) {
            problems.push_back({"structural-index", 0, "", e.what()});
        }
    }
    // Starts at 1, the deletion flag byte; the furthest field end must equal the record length, so
    // fields ending at byte 31 of a 32-byte record are reported.
    std::uint32_t used = 1;
    for (const XBR_DBFField& f : table->fields()) used = std::max(used, f.offset + f.length);
    if (used != table->recordLength())
        problems.push_back({"descriptors", 0, "",
                            "fields cover " + std::to_string(used) + " of " +
                                std::to_string(table->recordLength()) + " record bytes"});

    XBobjMemo* memo = nullptr;
    std::int64_t memoEnd = 0;
    // If the memo file fails to open, memo stays null, so memo pointers are then checked only as
    // text.
    if (table->hasMemo()) {
        try {
            memo = table->xbMemoObject();
            memoEnd = memoUsedEnd(*memo, table->memoKind());
        } catch (const EXbaseError& e) {
            problems.push_back({"memo-pointer", 0, "", e.what()});
            memo = nullptr;
        }
    }
    // Maps each memo block to the first record and field found pointing at it.
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> owners;
    const std::uint32_t length = table->recordLength();
    // About 64 KiB of records per read, and at least one record even when records are longer than
    // that.
    const std::int64_t run = std::max<std::int64_t>(1, 65536 / length);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(run) * length);
    const bool binaryPointers = table->tableType() == 0x30;
    for (std::int64_t first = 1; first <= count; first += run) {
        const std::int64_t got =
            table->xbReadRecords(first, std::min(run, count - first + 1), buffer);
        // A failed or empty read ends the scan, so later records go unchecked.
        if (got <= 0) break;
        for (std::int64_t i = 0; i < got; ++i) {
            const std::int64_t recno = first + i;
            const std::uint8_t* rec = buffer.data() + i * length;
            if (rec[0] != ' ' && rec[0] != '*')
                problems.push_back(
                    {"deletion-flag", recno, "", "flag byte " + std::to_string(rec[0])});
            for (const XBR_DBFField& f : table->fields()) {
                const std::uint8_t* p = rec + f.offset;
                if (f.type == 'N' || f.type == 'F') {
                    const std::string text = fieldText(p, f.length);
                    if (!text.empty() && !parseDbfNumber(text))
                        problems.push_back({"number", recno, f.name, text});
                } else if (f.type == 'D' && f.length == 8) {
                    const std::string text = fieldText(p, f.length);
                    // A blank date and "00000000" both count as empty.
                    if (!text.empty() && text != "00000000" && !validDateText(text))
                        problems.push_back({"date", recno, f.name, text});
                } else if (holdsMemoBlock(f.type) && table->hasMemo()) {
                    std::int64_t block = 0;
                    // With table type 0x30, a four-byte pointer is read as a little-endian binary
                    // block number; every other pointer is parsed as text.
                    if (binaryPointers && f.length == 4) {
                        block = getLE32(p);
                    } else {
                        const std::string text = fieldText(p, f.length);
                        if (text.empty()) continue;
                        const auto n = parseDbfNumber(text);
                        // A pointer must be a non-negative whole number, so "12.5" or "-3" is
                        // reported.
                        if (!n || *n < 0 || *n != static_cast<std::int64_t>(*n)) {
                            problems.push_back({"memo-pointer", recno, f.name, text});
                            continue;
                        }
                        block = static_cast<std::int64_t>(*n);
                    }
                    // Block 0 means no memo; without a memo object nothing beyond the text can be
                    // checked.
                    if (block == 0 || !memo) continue;
                    if (block >= memoEnd) {
                        problems.push_back({"memo-pointer", recno, f.name,
                                            "block " + std::to_string(block) +
                                                " lies past the used blocks (" +
                                                std::to_string(memoEnd) + ")"});
                        continue;
                    }
                    try {
                        // The size is read only as a probe: if it throws, the block cannot be
                        // read, and the block is not counted as owned.
                        memo->moMemoSize(block);
                    } catch (const EXbaseError& e) {
                        problems.push_back({"memo-pointer", recno, f.name,
                                            "block " + std::to_string(block) + ": " + e.what()});
                        continue;
                    }
                    // The first owner of a block is kept, and every later pointer to the same
                    // block is reported together with that first record and field.
                    auto [it, fresh] = owners.try_emplace(block, recno, f.name);
                    if (!fresh)
                        problems.push_back({"memo-shared", recno, f.name,
                                            "block " + std::to_string(block) + " also in record " +
                                                std::to_string(it->second.first) + " field " +
                                                it->second.second});
                }
            }
        }
    }
    return problems;
}

}  // namespace voltari
