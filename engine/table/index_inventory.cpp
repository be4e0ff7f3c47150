/*
 * Lists the tags of an index file, with their definitions and key counts, without opening the
 * table it belongs to. The file's format is chosen by its extension, and it is opened read-only.
 * Each tag's name, key and filter expressions, uniqueness, direction, collation and key shape are
 * copied as stored. Its keys are then counted by walking the tag from top to end.
 */
#include "table/index_inventory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "index/cdx.h"
#include "index/mdx.h"
#include "index/ndx.h"
#include "index/ntx.h"
#include "storage/dbf_table.h"
#include "storage/globals.h"

namespace voltari {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Opened read-only and shared, without a table: nothing is written, and key expressions stay
// text.
std::unique_ptr<XBobjIndexFile> openWithoutTable(const std::string& path) {
    // The extension is compared in lower case, so "ORDERS.CDX" and "orders.cdx" open the same way;
    // any other extension is raised as a missing file.
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    std::unique_ptr<XBobjIndexFile> file;
    if (ext == ".cdx")
        file = std::make_unique<XBobjCDXFile>(nullptr, path, false, true, false, false);
    else if (ext == ".mdx")
        file = std::make_unique<XBobjMDXFile>(nullptr, path, false, true, false, false);
    else if (ext == ".ntx")
        file = std::make_unique<XBobjNTXFile>(nullptr, path, false, true, false, false);
    else if (ext == ".ndx")
        file = std::make_unique<XBobjNDXFile>(nullptr, path, false, true, false, false);
    else
        xbError(_xbErrNoSuchFile, {path});
    // A file that failed to open is reported as corrupted when the index object flagged it so, and
    // otherwise as missing.
    if (!file->OpenOK) {
        if (file->Corrupted) xbError(_xbErrIndexCorrupted, {path});
        xbError(_xbErrNoSuchFile, {path});
    }
    return file;
}

}  // namespace

std::vector<IndexTagFacts> readIndexInventory(const std::string& path) {
    auto file = openWithoutTable(path);
    // NTX and NDX files hold a single order.
    const bool single =
        dynamic_cast<XBobjNTXFile*>(file.get()) || dynamic_cast<XBobjNDXFile*>(file.get());
    std::vector<IndexTagFacts> result;
    for (int i = 0; i < file->TagCount(); ++i) {
        XBobjIndexTag* tag = file->TagByNumber(i);
        if (!tag) continue;
        IndexTagFacts facts;
        // A single-order file has no stored tag name, so the tag takes the file name with its
        // extension, e.g. "CUST.NTX".
        facts.name = single ? std::filesystem::path(path).filename().string() : tag->TagName;
        facts.key = tag->KeyExpr;
        facts.forExpr = tag->ForExpr;
        facts.unique = tag->UniqueKey;
        facts.descending = !tag->Ascending;
        // Only CDX tags record a collation; MDX tags are always machine order, and other formats
        // leave it empty.
        if (auto* cdx = dynamic_cast<XBobjCDXTag*>(tag)) {
            if (cdx->Collation == XBsetCDXCollateType::General)
                facts.collation = "GENERAL";
            else
                facts.collation = "MACHINE";
        } else if (dynamic_cast<XBobjMDXTag*>(tag)) {
            facts.collation = "MACHINE";
        }
        facts.keyType = tag->KeyType;
        facts.keyLength = tag->KeyLength;
        // A damaged tree must not walk forever: every entry takes at least a byte of the file.
        const std::int64_t limit = std::max<std::int64_t>(1024, file->DiskFile->xbFileSize());
        // The walk ends at the tag's end or at a record number of zero or less.
        for (std::int32_t n = tag->KeyRead(ReadTop); !tag->TagEOF && n > 0;
             n = tag->KeyRead(ReadNext)) {
            if (++facts.keys > limit) xbError(_xbErrIndexCorrupted, {path});
        }
        result.push_back(std::move(facts));
    }
    return result;
}

}  // namespace voltari
