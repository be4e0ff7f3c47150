/*
 * Builds a new table file from field lines and opens it in the given dataset. Execute first checks
 * the dataset and asks before overwriting. It then parses every line and rejects repeated names
 * before any builder exists, so a bad list writes nothing. A builder chosen by DBFType then
 * inserts the fields, completes the file, and the dataset opens it.
 */
#include "table/create_dataset.h"

#include <charconv>
#include <filesystem>
#include <memory>
#include <set>

#include "storage/dbf_build.h"
#include "storage/globals.h"
#include "table/dataset.h"

namespace voltari {

namespace {

struct FieldLine {
    std::string name;
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// Only a whole-text parse succeeds: "12" gives 12, while "", "12a" or " 12" fail, so callers trim
// first.
bool parseInt(std::string_view text, int& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool parseLine(std::string_view line, FieldLine& out) {
    const auto s1 = line.find(';');
    if (s1 == std::string_view::npos || s1 == 0) return false;
    const auto s2 = line.find(';', s1 + 1);
    // The type must be exactly one character: in "NAME;C;10;0" s1 is 4, s2 is 6 and s3 is 9.
    if (s2 == std::string_view::npos || s2 != s1 + 2) return false;
    const auto s3 = line.find(';', s2 + 1);
    if (s3 == std::string_view::npos) return false;
    out.name = std::string(line.substr(0, s1));
    out.type = line[s1 + 1];
    if (!parseInt(dsTrim(line.substr(s2 + 1, s3 - s2 - 1)), out.length)) return false;
    // Only three characters after the third ";" count: "A;N;8;2  rest" reads "2  ", which trims to
    // 2.
    return parseInt(dsTrim(line.substr(s3 + 1, 3)), out.decimals);
}

}  // namespace

bool TCreateXbaseDataSet::Execute() {
    if (!DBFTable) xbError(_xbErrTableIsNil);
    if (DBFTable->Active()) xbError(_xbErrTableIsActive);
    const std::string path = DBFTable->ConvertDatabaseNameAlias() + DBFTable->TableName();
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !AutoOverwrite) {
        if (!OnConfirmOverwrite || !OnConfirmOverwrite(messageText(_xbErrOverwriteTable)))
            return false;
    }
    if (CreateFields.empty()) xbError(_xbErrInvalidFieldList);
    std::vector<FieldLine> lines;
    std::set<std::string> names;
    for (const std::string& text : CreateFields) {
        FieldLine line;
        // Names compare upper-cased, so "Name" after "NAME" is a repeat.
        if (!parseLine(text, line) || !names.insert(dsUpper(line.name)).second)
            xbError(_xbErrInvalidFieldList);
        lines.push_back(line);
    }
    std::unique_ptr<XBO_DBFBuild> builder;
    switch (DBFType) {
        case TxbDBFTypes::DBaseIV:
            builder = std::make_unique<XBO_DB4Build>(path);
            break;
        case TxbDBFTypes::FoxPro2:
            builder = std::make_unique<XBO_DBFoxBuild>(path);
            break;
        default:
            builder = std::make_unique<XBO_DBFBuild>(path);
            break;
    }
    for (const FieldLine& f : lines) builder->InsertField(f.name, f.type, f.length, f.decimals);
    builder->Complete();
    // A non-null file from ReleaseFile counts as success; the builder is reset before the dataset
    // opens the path.
    const bool created = builder->ReleaseFile() != nullptr;
    builder.reset();
    if (created) DBFTable->Open();
    return created;
}

}  // namespace voltari
