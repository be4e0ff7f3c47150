// Structure and repair commands: tags (an index file's inventory), alter, repair.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "command.h"
#include "output.h"
#include "storage/codepage.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "table/alter.h"
#include "table/index_inventory.h"
#include "table/repair.h"
#include "table_access.h"

namespace voltari::cli {
namespace {

// Prints one JSON line per tag of the index file; the file is never opened as part of a table, so
// no table or password is needed.
int runTags(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {}, {});
    if (parsed.positional.size() != 1) throw UsageError{"expects one INDEXFILE"};
    const std::string& file = parsed.positional[0];
    // The extension check runs before the folder check, so a folder with a wrong extension is
    // reported as a usage error.
    checkIndexExtension(file);
    if (std::filesystem::is_directory(file))
        throw Failure{file + " is a folder, not an index file"};
    Output out;
    for (const IndexTagFacts& tag : readIndexInventory(file)) {
        std::string& s = out.text();
        s += "{\"name\": ";
        appendJsonString(s, tag.name);
        s += ", \"key\": ";
        appendJsonString(s, tag.key);
        s += ", \"for\": ";
        // An empty FOR expression means the tag has no condition and is written as null; likewise
        // an absent collation.
        if (tag.forExpr.empty())
            s += "null";
        else
            appendJsonString(s, tag.forExpr);
        s += std::string(", \"unique\": ") + (tag.unique ? "true" : "false");
        s += std::string(", \"descending\": ") + (tag.descending ? "true" : "false");
        s += ", \"collation\": ";
        if (tag.collation)
            appendJsonString(s, *tag.collation);
        else
            s += "null";
        s += ", \"key_type\": ";
        appendJsonString(s, std::string(1, tag.keyType));
        s += ", \"key_length\": " + std::to_string(tag.keyLength);
        s += ", \"keys\": " + std::to_string(tag.keys) + "}";
        out.endLine();
    }
    return kExitOk;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Splits on every colon, keeping empty pieces: "a::b" gives a, empty, b; text with no colon, even
// empty text, gives one piece, so parts[0] always exists.
std::vector<std::string> splitColons(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        // With no colon left, npos as the count takes the rest of the text.
        parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return parts;
}

// Parses a whole non-negative decimal int: "12x", " 12", "+12" and "-3" all end in a usage error
// naming `option`, as does a value too large for int.
int number(const std::string& text, const std::string& option) {
    int v = -1;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0)
        throw UsageError{"bad number in " + option};
    return v;
}

// TYPE:LENGTH[:DECIMALS] (types of fixed length may leave out the length) into `f`.
void applyType(AlterField& f, const std::vector<std::string>& parts, std::size_t at,
               const std::string& option) {
    // The type must be exactly one character, taken case-insensitively.
    if (parts.size() <= at || parts[at].size() != 1)
        throw UsageError{"bad field type in " + option};
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[at][0])));
    f.decimals = 0;
    // For D, L, M, B and G the length is fixed here and any later parts are not read, so "D:20"
    // still gives length 8.
    switch (f.type) {
        case 'D':
            f.length = 8;
            return;
        case 'L':
            f.length = 1;
            return;
        case 'M':
        case 'B':
        case 'G':
            f.length = 10;
            return;
        default:
            break;
    }
    // Other types need a length and may take decimals: "N:10:2" gives length 10 and 2 decimals,
    // "C:30" length 30 and 0 decimals; a fourth part is refused.
    if (parts.size() <= at + 1) throw UsageError{"a length is needed in " + option};
    f.length = number(parts[at + 1], option);
    if (parts.size() > at + 2) f.decimals = number(parts[at + 2], option);
    if (parts.size() > at + 3) throw UsageError{"too many parts in " + option};
}

// Matches names without regard to case and returns the first match; no match is a usage error
// naming the field in upper case and the option that asked for it.
std::vector<AlterField>::iterator findField(std::vector<AlterField>& fields,
                                            const std::string& name, const std::string& option) {
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const AlterField& f) { return upper(f.name) == upper(name); });
    if (it == fields.end())
        throw UsageError{"there is no field " + upper(name) + " (" + option + ")"};
    return it;
}

int runAlter(const std::vector<std::string>& args) {
    ParsedArgs parsed =
        parseArgs(args,
                  {"add", "drop", "rename", "resize", "retype", "move", "kind", "codepage", "index",
                   "password-file"},
                  {"truncate", "blank-unconvertible", "replace-unmappable", "rename-in-keys"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    AlterPlan plan;
    // Maps the --kind word to the one-letter kind the plan carries; any other word is a usage
    // error.
    if (parsed.has("kind")) {
        const std::string kind = parsed.value("kind");
        if (kind == "dbase3")
            plan.kind = '3';
        else if (kind == "dbase4")
            plan.kind = '4';
        else if (kind == "foxpro")
            plan.kind = 'F';
        else if (kind == "vfp")
            plan.kind = 'V';
        else
            throw UsageError{"--kind is dbase3, dbase4, foxpro or vfp"};
    }
    // The target page must be known and must have a nonzero language driver number, else the
    // command stops before the table is opened.
    if (parsed.has("codepage")) {
        const std::string name = parsed.value("codepage");
        plan.toPage = CodePage::find(name);
        if (!plan.toPage) throw UsageError{"unknown code page " + name};
        if (languageDriverForCodePage(plan.toPage->name()) == 0)
            throw UsageError{"no language driver names code page " + name};
    }
    plan.truncate = parsed.has("truncate");
    plan.blankUnconvertible = parsed.has("blank-unconvertible");
    plan.replaceUnmappable = parsed.has("replace-unmappable");
    plan.renameInKeys = parsed.has("rename-in-keys");

    auto table = std::make_unique<XBO_dBHandler>(parsed.positional[0], passwordFor(parsed).text,
                                                 true, false);
    reportOpenWarnings(*table);
    table->StatusLink = progressLine();
    openIndexes(*table, parsed);
    // The texts' page now: the one the header names, else the engine's OEM page.
    ParsedArgs source = parsed;
    source.options.erase(std::remove_if(source.options.begin(), source.options.end(),
                                        [](const auto& o) { return o.first == "codepage"; }),
                         source.options.end());
    plan.fromPage = &tableCodePage(*table, source);
    // Without --codepage the target page is the current one and texts are not converted.
    if (!plan.toPage) plan.toPage = plan.fromPage;

    // Edits apply in a fixed order whatever the command line's order: drop, rename, resize,
    // retype, add, then move; so later options must use renamed names, and added fields can be
    // moved.
    std::vector<AlterField> fields = currentStructure(*table);
    for (const std::string& name : parsed.values("drop"))
        fields.erase(findField(fields, name, "--drop " + name));
    for (const std::string& pair : parsed.values("rename")) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) throw UsageError{"--rename is OLD=NEW"};
        // The new name is stored in upper case; the old one may be given in any case.
        findField(fields, pair.substr(0, eq), "--rename " + pair)->name =
            upper(pair.substr(eq + 1));
    }
    for (const std::string& option : parsed.values("resize")) {
        const auto parts = splitColons(option);
        if (parts.size() < 2 || parts.size() > 3)
            throw UsageError{"--resize is NAME:LENGTH[:DECIMALS]"};
        auto it = findField(fields, parts[0], "--resize " + option);
        it->length = number(parts[1], "--resize " + option);
        if (parts.size() == 3) it->decimals = number(parts[2], "--resize " + option);
    }
    for (const std::string& option : parsed.values("retype")) {
        // A retype's type and length start at the second colon-separated part.
        const auto parts = splitColons(option);
        auto it = findField(fields, parts[0], "--retype " + option);
        applyType(*it, parts, 1, "--retype " + option);
    }
    for (const std::string& option : parsed.values("add")) {
        const auto parts = splitColons(option);
        AlterField f;
        // Added names are stored in upper case and appended after all existing fields.
        f.name = upper(parts[0]);
        applyType(f, parts, 1, "--add " + option);
        fields.push_back(f);
    }
    for (const std::string& option : parsed.values("move")) {
        const auto parts = splitColons(option);
        if (parts.size() != 2) throw UsageError{"--move is NAME:POSITION"};
        auto it = findField(fields, parts[0], "--move " + option);
        const int position = number(parts[1], "--move " + option);
        // Positions are 1-based and counted in the list as it stands after the earlier edits.
        if (position < 1 || position > static_cast<int>(fields.size()))
            throw UsageError{"--move " + option + ": positions run from 1 to " +
                             std::to_string(fields.size())};
        // The field is copied before erase, which invalidates `it`. With fields A, B, C, "A:3"
        // erases to B, C and inserts at index 2, giving B, C, A.
        AlterField moved = *it;
        fields.erase(it);
        fields.insert(fields.begin() + (position - 1), moved);
    }
    plan.fields = fields;
    // Every value the allowed flags let alterTable cut, blank or replace comes back as a loss and
    // is printed as one JSON line; the first loss not allowed stops alterTable.
    const std::vector<AlterLoss> losses = alterTable(*table, plan, true);
    Output out;
    for (const AlterLoss& loss : losses) {
        std::string& s = out.text();
        s += "{\"recno\": " + std::to_string(loss.recno) + ", \"field\": ";
        appendJsonString(s, loss.field);
        s += ", \"kind\": ";
        appendJsonString(s, loss.kind);
        s += ", \"old\": ";
        appendJsonString(s, loss.oldValue);
        s += ", \"new\": ";
        appendJsonString(s, loss.newValue);
        s += "}";
        out.endLine();
    }
    return kExitOk;
}

RegisterCommand alter{
    {"alter",
     "alter TABLE [--add NAME:TYPE:LENGTH[:DECIMALS]]... [--drop NAME]... [--rename OLD=NEW]... "
     "[--resize NAME:LENGTH[:DECIMALS]]... [--retype NAME:TYPE:LENGTH[:DECIMALS]]... "
     "[--move NAME:POSITION]... [--kind dbase3|dbase4|foxpro] [--codepage NAME] [--truncate] "
     "[--blank-unconvertible] [--replace-unmappable] [--rename-in-keys] [--index INDEXFILE]... "
     "[--password-file FILE]",
     "Changes the table's fields, kind or code page in one crash-safe step, rebuilding its "
     "indexes. The first value that would be cut, not converted or not mapped stops it (the "
     "table stays as it was) unless the matching flag allows it; every value so changed is "
     "then listed as a JSON line.",
     runAlter}};

// Exit 4 (kExitWarnings) when a fix could not be mended, or with --dry-run when any fix is
// reported; otherwise 0.
int runRepair(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"index", "password-file", "codepage"},
                                  {"dry-run", "no-backup", "blank-bad-values"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    // A folder or a missing file is refused before any repair step opens it.
    const std::string path = existingTableFileName(parsed.positional[0]);
    if (std::filesystem::is_directory(path)) throw Failure{path + " is a folder, not a table"};
    if (!std::filesystem::exists(path)) throw Failure{path + " does not exist"};
    RepairOptions options;
    options.dryRun = parsed.has("dry-run");
    options.backup = !parsed.has("no-backup");
    options.blankBadValues = parsed.has("blank-bad-values");
    options.password = passwordFor(parsed).text;
    for (const std::string& file : parsed.values("index")) {
        checkIndexExtension(file);
        // Index paths are made absolute before they reach repairTable.
        options.indexFiles.push_back(std::filesystem::absolute(file).string());
    }
    // Values are shown in the table's code page when it can be read.
    const CodePage* page = nullptr;
    // The code page is looked up before repairing and only as a nicety: when the damaged table
    // cannot be opened the engine's exception is swallowed, page stays null and values print as
    // their raw bytes.
    try {
        page = &tableCodePage(*openTableForReading(path, parsed), parsed);
    } catch (const EXbaseException&) {
    }
    const std::vector<RepairFix> fixes = repairTable(path, options);
    Output out;
    bool unmended = false;
    for (const RepairFix& fix : fixes) {
        unmended = unmended || !fix.mended;
        // Only number and date values are decoded through the page; other kinds are printed as
        // repairTable gave them.
        const bool value = fix.kind == "number" || fix.kind == "date";
        std::string& s = out.text();
        s += "{\"kind\": ";
        appendJsonString(s, fix.kind);
        // A recno of 0 marks a fix not tied to one record and is written as null; an empty field
        // name likewise.
        s += ", \"recno\": " + (fix.recno ? std::to_string(fix.recno) : std::string("null"));
        s += ", \"field\": ";
        if (fix.field.empty())
            s += "null";
        else
            appendJsonString(s, fix.field);
        s += ", \"old\": ";
        appendJsonString(s, value && page ? page->decode(fix.oldValue) : fix.oldValue);
        s += ", \"new\": ";
        appendJsonString(s, value && page ? page->decode(fix.newValue) : fix.newValue);
        s += std::string(", \"mended\": ") + (fix.mended ? "true" : "false") + "}";
        out.endLine();
    }
    if (unmended || (options.dryRun && !fixes.empty())) return kExitWarnings;
    return kExitOk;
}

// Registered like the other commands, so main finds repair by its first word.
RegisterCommand repair{
    {"repair",
     "repair TABLE [--dry-run] [--no-backup] [--blank-bad-values] [--index INDEXFILE]... "
     "[--password-file FILE]",
     "Mends what check TABLE finds, one JSON line per fix; keeps TABLE.bak (and the memo's) "
     "unless --no-backup. Exit 4 when something could not be mended (or, with --dry-run, when "
     "anything needs mending).",
     runRepair}};

RegisterCommand tags{{"tags", "tags INDEXFILE",
                      "Lists the tags of an index file as JSON Lines: name, key, FOR condition, "
                      "unique, descending, collation, key type and length, number of keys.",
                      runTags}};

}  // namespace
}  // namespace voltari::cli
