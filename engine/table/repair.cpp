/*
 * Repairs a table file by checking it in stages and writing a corrected copy through a scratch
 * file. It first finishes any interrupted swap and clears leftover scratch files. It then opens
 * the table raw, checks its field layout, and works out the real record count from the file size
 * and end mark. Memo access and the structural index are checked next. Every record is then
 * scanned in runs, with its flag, numbers, dates and memo pointers fixed in memory and written to
 * the scratch table. Only when something changed and this is not a dry run is the scratch copied
 * over the original and its indexes rebuilt.
 */
#include "table/repair.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "storage/bytes.h"
#include "storage/dates.h"
#include "storage/dbf_fields.h"
#include "storage/dbf_number.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "table/handler.h"
#include "table/index_inventory.h"
#include "table/swap_intent.h"
#include "table/table_check.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

// A failed copy raises rewrite-failed; the copy is then reopened and flushed before returning.
void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) xbError(_xbErrRewriteFailed, {to});
    XBO_DiskFile flush(to, true, false);
    flush.xbReset();
    flush.xbFlush();
}

// The structural index the header flags: its file (empty when none is there).
std::string structuralIndexOf(const std::string& fileName) {
    // The .cdx is tried before the .mdx, each with the file-name case resolved; the first that
    // exists is taken.
    for (const char* ext : {".cdx", ".mdx"}) {
        const std::string name =
            resolveFileCase(fs::path(fileName).replace_extension(ext).string());
        std::error_code ec;
        if (fs::exists(name, ec)) return name;
    }
    return {};
}

}  // namespace

std::vector<RepairFix> repairTable(const std::string& fileName, const RepairOptions& options) {
    std::vector<RepairFix> fixes;
    std::error_code ec;

    const std::string intent = tableSwapIntentName(fileName);
    if (!intent.empty() && fs::exists(intent, ec)) {
        if (options.dryRun) {
            fixes.push_back({"pending-swap", 0, "", intent, "finished"});
        } else {
            // The swap counts as done only when the open was not read-only and the intent file is
            // gone; otherwise the repair stops here with the settlement's warning.
            const SwapSettlement settled = settleTableSwap(fileName, true);
            const bool done = !settled.readOnly && !fs::exists(intent, ec);
            fixes.push_back(
                {"pending-swap", 0, "", intent, done ? "finished" : settled.warning, done});
            if (!done) return fixes;
        }
    }
    std::vector<std::string> folders;
    // Folders of the extra index files are searched for leftovers too; files are removed only
    // outside a dry run.
    for (const std::string& index : options.indexFiles)
        folders.push_back(fs::path(index).parent_path().string());
    for (const std::string& path : leftoverScratchFiles(fileName, folders, !options.dryRun))
        fixes.push_back({"scratch-file", 0, "", path, "removed"});

    std::unique_ptr<XBO_dBaseFld> table;
    try {
        table = std::make_unique<XBO_dBaseFld>(fileName, options.password, false, true);
    } catch (const EXbaseError& e) {
        // A table that cannot be opened is reported with mended false and left untouched.
        fixes.push_back({"header", 0, "", e.what(), "", false});
        return fixes;
    }
    if (table->encrypted()) {
        fixes.push_back({"encrypted", 0, "", "the table is encrypted",
                         "remove its password first to repair it", false});
        return fixes;
    }
    const std::uint32_t headerLength = table->headerLength();
    const std::uint32_t length = table->recordLength();
    std::uint32_t used = 1;
    // Used starts at 1 for the deletion flag. Fields at offset 1 length 10 and offset 11 length 5
    // give 16, so a record length of 20 is reported and the repair stops.
    for (const XBR_DBFField& f : table->fields()) used = std::max(used, f.offset + f.length);
    if (used != length) {
        fixes.push_back({"descriptors", 0, "",
                         "fields cover " + std::to_string(used) + " of " + std::to_string(length) +
                             " record bytes",
                         "", false});
        return fixes;
    }

    // Records: whole ones, and what is left of a last one cut short.
    const std::int64_t size = table->xbFileSize();
    // Example: header 100, record length 20, file 165 bytes gives body 65, three whole records and
    // 5 bytes left over.
    const std::int64_t body = std::max<std::int64_t>(0, size - headerLength);
    std::int64_t whole = body / length;
    std::int64_t rest = body % length;
    std::uint8_t last = 0, after = 0;
    if (rest > 0) {
        // Last is the file's final byte, and after is the first byte that follows the whole
        // records.
        table->xbRead(size - 1, &last, 1);
        table->xbRead(size - rest, &after, 1);
    }
    // Normal: one end mark after the whole records (what follows a mark is no record).
    // Anything else after them is a last record cut short (without its mark, when it has one).
    const bool markAtEnd = rest > 0 && after == 0x1A;
    // A trailing mark behind a short record is not part of it. With 5 bytes left and the last one
    // 0x1A, 4 record bytes remain. A single leftover 0x1A is caught by markAtEnd instead.
    if (rest > 1 && last == 0x1A && !markAtEnd) --rest;
    const bool cutShort = rest > 0 && !markAtEnd;
    const std::int64_t count = whole + (cutShort ? 1 : 0);
    bool changed = false;
    if (cutShort) {
        fixes.push_back({"record-cut-short", count, "", std::to_string(rest) + " bytes",
                         std::to_string(length) + " bytes"});
        changed = true;
    } else if (rest == 0) {
        fixes.push_back({"end-mark", 0, "", "missing", "0x1A"});
        changed = true;
    }
    const std::uint32_t headerCount = table->header().recordCount();
    if (headerCount != count) {
        fixes.push_back(
            {"record-count", 0, "", std::to_string(headerCount), std::to_string(count)});
        changed = true;
    }

    XBobjMemo* memo = nullptr;
    std::int64_t memoEnd = 0;
    if (table->hasMemo()) {
        try {
            memo = table->xbMemoObject();
            // Pointers at or past the memo's used end cannot name a stored memo.
            memoEnd = memoUsedEnd(*memo, table->memoKind());
        } catch (const EXbaseError& e) {
            // Without the memo file its pointers cannot be told from damage: they stay.
            fixes.push_back({"memo-file", 0, "", e.what(), "", false});
            return fixes;
        }
    }

    // The structural index: rebuilt from its definitions when they can be read.
    const bool flagged = table->header().flags() & 0x01;
    std::string structural;
    std::vector<IndexTagFacts> structuralTags;
    bool structuralReadable = false;
    if (flagged) {
        structural = structuralIndexOf(fileName);
        // The index counts as damaged when no file is found, when its tags cannot be read, or when
        // opening the table with it gives warnings. StructuralReadable decides between rebuilding
        // it and clearing the flag.
        bool damaged = structural.empty();
        if (!damaged) {
            try {
                structuralTags = readIndexInventory(structural);
                structuralReadable = true;
                XBO_dBHandler probe(fileName, options.password, false, true);
                damaged = !probe.openWarnings().empty();
            } catch (const EXbaseException&) {
                damaged = true;
            }
        }
        if (damaged) {
            fixes.push_back({"structural-index", 0, "",
                             structural.empty() ? std::string("missing") : structural,
                             structuralReadable ? "rebuilt" : "flag cleared"});
            changed = true;
        }
    }

    // The records, fixed in memory run by run and written to the scratch copy.
    std::unique_ptr<ScratchNames> names;
    ScratchFiles scratch;
    std::unique_ptr<XBO_DiskFile> out;
    std::string scratchTable, scratchMemo;
    if (!options.dryRun) {
        names = std::make_unique<ScratchNames>(fileName);
        scratchTable = names->table();
        scratch.add(scratchTable);
        out = std::make_unique<XBO_DiskFile>(scratchTable, true, false);
        out->xbReWrite();
        std::vector<std::uint8_t> head(headerLength);
        if (table->xbRead(0, head.data(), headerLength) < headerLength)
            xbCorrupt(_xbErrReadFailed, fileName, 0);
        // The record count is stored little-endian in bytes 4 to 7 of the header.
        putLE32(&head[4], static_cast<std::uint32_t>(count));
        // Built anew after the copy, which writes the table without it.
        head[28] &= static_cast<std::uint8_t>(~0x01u);
        out->xbWrite(0, head.data(), headerLength);
    }
    // Tables of type 0x30 hold memo pointers as 4-byte binary numbers rather than text.
    const bool binaryPointers = table->tableType() == 0x30;
    // Maps each memo block to the first record and field that named it; any later one naming the
    // same block is reported as shared.
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> owners;
    // About 64 KB of records per read. A record length of 1000 gives 65 records, and a length over
    // 65536 gives one.
    const std::int64_t run = std::max<std::int64_t>(1, 65536 / length);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(run) * length);
    for (std::int64_t first = 1; first <= count; first += run) {
        const std::int64_t want = std::min(run, count - first + 1);
        // Blanks first, so bytes past the end of the file read as blanks.
        std::fill(buffer.begin(), buffer.end(), ' ');
        const std::int64_t offset = headerLength + (first - 1) * std::int64_t{length};
        // The read is clipped to what the file holds, which for a short last record may include
        // its trailing mark.
        const std::int64_t bytes = std::min<std::int64_t>(want * length, size - offset);
        table->xbRead(offset, buffer.data(), bytes);
        if (cutShort && first + want - 1 == count) {
            // The short record's missing bytes are blanks, and a mark within them is none.
            std::uint8_t* rec = buffer.data() + (want - 1) * length;
            std::fill(rec + rest, rec + length, ' ');
        }
        for (std::int64_t i = 0; i < want; ++i) {
            const std::int64_t recno = first + i;
            std::uint8_t* rec = buffer.data() + i * length;
            // The old flag is reported as its byte value, e.g. "0", and the flag is reset to
            // blank.
            if (rec[0] != ' ' && rec[0] != '*') {
                fixes.push_back({"deletion-flag", recno, "", std::to_string(rec[0]), " "});
                rec[0] = ' ';
                changed = true;
            }
            for (const XBR_DBFField& f : table->fields()) {
                std::uint8_t* p = rec + f.offset;
                if (f.type == 'N' || f.type == 'F' || (f.type == 'D' && f.length == 8)) {
                    const std::string text = fieldText(p, f.length);
                    // Empty values pass, as does the all-zero date; only 8-byte dates are checked.
                    const bool bad =
                        f.type == 'D' ? !text.empty() && text != "00000000" && !validDateText(text)
                                      : !text.empty() && !parseDbfNumber(text);
                    if (!bad) continue;
                    // A bad value counts as mended only when blankBadValues is set; otherwise its
                    // text is kept and the table is not marked changed for it.
                    fixes.push_back({f.type == 'D' ? "date" : "number", recno, f.name, text,
                                     options.blankBadValues ? "" : text, options.blankBadValues});
                    if (options.blankBadValues) {
                        std::fill(p, p + f.length, ' ');
                        changed = true;
                    }
                    continue;
                }
                if (!holdsMemoBlock(f.type) || !memo) continue;
                std::int64_t block = 0;
                std::string shown;
                bool badText = false;
                if (binaryPointers && f.length == 4) {
                    block = getLE32(p);
                    shown = std::to_string(block);
                } else {
                    shown = fieldText(p, f.length);
                    if (shown.empty()) continue;
                    const auto n = parseDbfNumber(shown);
                    // A text pointer must parse to a whole number of at least zero.
                    badText = !n || *n < 0 || *n != static_cast<std::int64_t>(*n);
                    if (!badText) block = static_cast<std::int64_t>(*n);
                }
                // Block zero means the field has no memo.
                if (!badText && block == 0) continue;
                bool bad = badText || block >= memoEnd;
                if (!bad) {
                    try {
                        memo->moMemoSize(block);
                    } catch (const EXbaseError&) {
                        bad = true;
                    }
                }
                // A bad pointer is cleared to zero bytes when binary and to blanks when text.
                if (bad) {
                    fixes.push_back({"memo-pointer", recno, f.name, shown, ""});
                    if (binaryPointers && f.length == 4)
                        std::fill(p, p + f.length, 0);
                    else
                        std::fill(p, p + f.length, ' ');
                    changed = true;
                    continue;
                }
                // try_emplace keeps the first owner, which the later record's report names.
                auto [it, fresh] = owners.try_emplace(block, recno, f.name);
                if (!fresh) {
                    fixes.push_back({"memo-shared", recno, f.name,
                                     "block " + std::to_string(block) + " of record " +
                                         std::to_string(it->second.first) + " " + it->second.second,
                                     "own copy"});
                    changed = true;
                }
            }
        }
        // Written at the same offset, the scratch table keeps the original's layout.
        if (out) out->xbWrite(offset, buffer.data(), want * std::int64_t{length});
    }
    // A dry run, or a table needing no change, only gets its report.
    if (options.dryRun || !changed) return fixes;

    const std::uint8_t mark = 0x1A;
    // The end mark follows the last record, the short one included.
    out->xbWrite(headerLength + count * std::int64_t{length}, &mark, 1);
    out->xbFlush();
    // Closing the scratch table here writes it out before it is read by the copy.
    out.reset();
    if (memo) {
        scratchMemo = names->memo(memoExtension(table->tableType()));
        scratch.add(scratchMemo);
        // The memo is copied under the scratch memo name for the table type's extension.
        copyFile(memo->fileName(), scratchMemo);
    }
    const std::string memoName = memo ? memo->fileName() : std::string();
    // The original table is closed before it is written over.
    table.reset();

    if (options.backup) {
        copyFile(fileName, fileName + ".bak");
        if (!memoName.empty()) copyFile(memoName, memoName + ".bak");
        if (!structural.empty() && fs::exists(structural, ec))
            copyFile(structural, structural + ".bak");
    }
    // The copy takes a .cdx or .mdx of the table's name with the old table; one the header
    // does not flag is the user's own and stays.
    std::string aside, unflagged;
    if (!flagged && !(unflagged = structuralIndexOf(fileName)).empty()) {
        // Not a scratch name: were the process stopped before it is put back, the next open
        // would remove a scratch file as left over, and with it the user's index.
        aside = unflagged + ".aside";
        // An existing aside file stops the repair rather than be overwritten.
        if (fs::exists(aside, ec)) xbError(_xbErrRewriteFailed, {aside});
        fs::rename(unflagged, aside, ec);
        if (ec) xbError(_xbErrRewriteFailed, {unflagged});
    }
    // Renames the aside index back when the scope ends, also when a later step throws; nothing
    // happens when no index was set aside.
    struct PutBack {
        const std::string &from, &to;
        ~PutBack() {
            std::error_code e;
            if (!from.empty()) fs::rename(from, to, e);
        }
    } putBack{aside, unflagged};
    {
        // The copy writes every memo anew: a shared block becomes one per record.
        XBO_dBHandler fixed(scratchTable, "", true, false);
        // Deleted records take part in the copy too.
        fixed.UseDeleted = true;
        fixed.xbCopyFile(fileName, "");
    }
    XBO_dBHandler repaired(fileName, options.password, true, false);
    // Each saved tag is rebuilt with its key, filter, uniqueness and direction; a GENERAL
    // collation selects the general sort orders.
    if (flagged && structuralReadable) {
        const std::string index =
            structural.empty() ? fs::path(fileName).replace_extension(".cdx").string() : structural;
        for (const IndexTagFacts& tag : structuralTags) {
            const bool general = tag.collation && *tag.collation == "GENERAL";
            const XBsetSortStatus order =
                tag.descending
                    ? (general ? XBsetSortStatus::DescendingGeneral : XBsetSortStatus::Descending)
                    : (general ? XBsetSortStatus::AscendingGeneral : XBsetSortStatus::Ascending);
            repaired.xbIndexTo(index, tag.name, tag.key, tag.forExpr,
                               tag.unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                               order);
        }
    }
    if (!options.indexFiles.empty()) {
        // The extra index files replace any open ones and are built anew from the repaired
        // records.
        repaired.xbIndexClear();
        for (const std::string& index : options.indexFiles) repaired.xbIndexRoute(index);
        repaired.xbReIndex();
    }
    return fixes;
}

}  // namespace voltari
