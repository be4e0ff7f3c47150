// Reading commands: info and dump.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "command.h"
#include "index/index.h"
#include "output.h"
#include "storage/bytes.h"
#include "storage/dbf_table.h"
#include "storage/memo.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Header bytes 1 to 3 hold year, month and day; years below 80 count as 2000s, others as 1900s, so
// bytes 124, 7, 15 give "2024-07-15", quotes included for JSON. A month outside 1..12 or day
// outside 1..31 gives the JSON literal null instead.
std::string lastUpdate(const XBR_DBFHeader& h) {
    const int yy = h.bytes[1] % 100, mm = h.bytes[2], dd = h.bytes[3];
    if (mm < 1 || mm > 12 || dd < 1 || dd > 31) return "null";
    char text[16];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02d\"", yy < 80 ? 2000 + yy : 1900 + yy, mm, dd);
    return text;
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The structural index that opened with the table: a .cdx or .mdx of its base name, when the
// header flags one; empty when none is flagged or it could not be opened.
std::string structuralIndexFile(const XBO_dBHandler& table) {
    // Bit 0x01 of the header flags marks a structural index; without it nothing is reported, even
    // when an index file is open.
    if (!(table.header().flags() & 0x01)) return {};
    namespace fs = std::filesystem;
    const fs::path own(table.fileName());
    // Takes the first open slot whose file is a .cdx or .mdx in the table's own folder with the
    // same stem; extension and stem compare without regard to case.
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        const XBobjIndexFile* file = table.indexFile(slot);
        if (!file || !file->DiskFile) continue;
        const fs::path name(file->DiskFile->fileName());
        const std::string ext = lower(name.extension().string());
        if ((ext == ".cdx" || ext == ".mdx") && name.parent_path() == own.parent_path() &&
            lower(name.stem().string()) == lower(own.stem().string()))
            return name.string();
    }
    return {};
}

// Builds the whole answer as one JSON object on a single line; the Output destructor flushes it
// and main's finishOutput reports any write failure.
int runInfo(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"password-file"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    auto table = openTableForReading(parsed.positional[0], parsed);
    const XBR_DBFHeader& h = table->header();
    Output out;
    std::string& s = out.text();
    s += "{\"version\": " + std::to_string(h.version());
    s += ", \"records\": " + std::to_string(table->recordCount());
    // The count stored little-endian at header bytes 4 to 7 is printed beside the engine's count;
    // a mismatch only adds a warning on stderr and the command still succeeds.
    const std::uint32_t headerRecords = getLE32(h.bytes.data() + 4);
    s += ", \"header_records\": " + std::to_string(headerRecords);
    if (headerRecords != table->recordCount())
        std::cerr << "voltari-cli info: the header counts " << headerRecords
                  << " records, the file size gives " << table->recordCount() << "\n";
    s += ", \"header_length\": " + std::to_string(table->headerLength());
    s += ", \"record_length\": " + std::to_string(table->recordLength());
    s += ", \"last_update\": " + lastUpdate(h);
    s += std::string(", \"encrypted\": ") + (table->encrypted() ? "true" : "false");
    s += ", \"language_driver\": " + std::to_string(h.languageDriver());
    s += ", \"memo_file\": ";
    // The memo file's name is derived from the table's name, .FPT for a FoxPro memo and .DBT
    // otherwise.
    if (table->memoKind() != MemoKind::None)
        appendJsonString(s, memoFileName(table->fileName(),
                                         table->memoKind() == MemoKind::FoxPro ? ".FPT" : ".DBT"));
    else
        s += "null";
    s += ", \"structural_index\": ";
    const std::string structural = structuralIndexFile(*table);
    if (structural.empty())
        s += "null";
    else
        appendJsonString(s, structural);
    s += ", \"fields\": [";
    bool first = true;
    for (const auto& f : table->fields()) {
        if (!first) s += ", ";
        first = false;
        s += "{\"name\": ";
        appendJsonString(s, f.name);
        s += ", \"type\": ";
        appendJsonString(s, std::string(1, f.type));
        s += ", \"length\": " + std::to_string(f.length);
        s += ", \"decimals\": " + std::to_string(f.decimals) + "}";
    }
    s += "]}";
    out.endLine();
    return kExitOk;
}

// Registering at static initialisation puts info into the list main searches by name.
RegisterCommand info{{"info", "info TABLE [--password-file FILE]",
                      "Prints the table's header facts and fields as one JSON object.", runInfo}};

}  // namespace
}  // namespace voltari::cli
