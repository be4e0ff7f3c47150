// create: a new empty table (and its memo file) from field definitions.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <set>

#include "command.h"
#include "storage/codepage.h"
#include "storage/dbf_build.h"
#include "storage/file_names.h"
#include "storage/memo.h"
#include "storage/vfp_build.h"

namespace voltari::cli {
namespace {

// Aggregate-initialised as {name, 0, 0, 0}, so type, length and decimals start at zero and the
// auto-increment fields keep their defaults: next 1, step 1.
struct FieldDef {
    std::string name;
    char type;
    int length;
    int decimals;
    bool nullable = false;
    bool autoIncrement = false;
    std::uint32_t autoNext = 1;
    int autoStep = 1;
};

// from_chars must consume the whole text, so "12x", an empty part and out-of-range numbers are
// rejected; the v < 0 check rejects "-3".
int number(const std::string& text, const std::string& def) {
    int v = -1;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0)
        throw UsageError{"bad number in --field " + def};
    return v;
}

// A Visual FoxPro field: its own types, ":NULL" at the end for a nullable field, and
// I:4:AUTO[:NEXT[:STEP]] for an auto-increment integer.
FieldDef parseVfpField(std::vector<std::string> parts, const std::string& def) {
    // parts is taken by value so the ":NULL" suffix can be popped. "MEMO:M:NULL" becomes nullable
    // with parts [MEMO, M].
    FieldDef f{parts[0], 0, 0, 0};
    if (parts.size() > 2 && parts.back() == "NULL") {
        f.nullable = true;
        parts.pop_back();
    }
    if (parts.size() < 2 || parts[1].size() != 1) throw UsageError{"bad field type in " + def};
    // The type letter is accepted in either case.
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    if (std::string_view("CNFDLMGIYTBVQ").find(f.type) == std::string_view::npos)
        throw UsageError{"Visual FoxPro field types are C, N, F, D, L, M, G, I, Y, T, B, V, Q: " +
                         def};
    // AUTO must be the fourth part: "ID:I:4:AUTO:100:5" starts at 100 and steps by 5, and the
    // length is set to 4 whatever the third part holds.
    if (f.type == 'I' && parts.size() >= 4 && parts[3] == "AUTO") {
        f.autoIncrement = true;
        if (parts.size() >= 5) f.autoNext = static_cast<std::uint32_t>(number(parts[4], def));
        if (parts.size() >= 6) f.autoStep = number(parts[5], def);
        // More than six parts or a step outside 1 to 255 is rejected; the step must fit the byte
        // the builder receives.
        if (parts.size() > 6 || f.autoStep < 1 || f.autoStep > 255)
            throw UsageError{"I:4:AUTO[:NEXT[:STEP]] takes a step of 1 to 255: " + def};
        f.length = 4;
        return f;
    }
    // At most NAME:TYPE:LENGTH:DECIMALS remains once the NULL suffix has been removed.
    if (parts.size() > 4) throw UsageError{"--field is NAME:TYPE:LENGTH[:DECIMALS][:NULL]"};
    // An empty or missing length leaves 0; types outside the switch below keep the length and
    // decimals given, unchecked here.
    if (parts.size() >= 3 && !parts[2].empty()) f.length = number(parts[2], def);
    if (parts.size() == 4) f.decimals = number(parts[3], def);
    switch (f.type) {
        case 'C':
        case 'V':
        case 'Q':
            if (f.length < 1 || f.length > 254 || f.decimals != 0)
                throw UsageError{"C, V and Q fields have a length of 1 to 254: " + def};
            break;
        case 'N':
        case 'F':
            // Length 10 with 2 decimals passes; length 4 with 3 decimals fails, since 3 + 2 > 4.
            if (f.length < 1 || f.length > 20 || (f.decimals > 0 && f.decimals + 2 > f.length))
                throw UsageError{"N and F fields need length >= decimals + 2 (1 to 20): " + def};
            break;
        case 'B':
            if (f.decimals > 18) throw UsageError{"B fields have 0 to 18 decimals: " + def};
            break;
        default:
            break;
    }
    return f;
}

// NAME:TYPE:LENGTH[:DECIMALS]; types with a fixed length (D, L, M, B, G) may leave it out.
FieldDef parseField(const std::string& def, bool vfp) {
    // Splits on every colon and keeps empty parts: "A::2" gives "A", "", "2". On the last part,
    // colon is npos, so substr takes the rest.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = def.find(':', start);
        parts.push_back(def.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // The Visual FoxPro rules apply only with at least a name and a type; a lone name falls to the
    // general format error.
    if (vfp && parts.size() >= 2) {
        FieldDef f = parseVfpField(parts, def);
        if (f.name.empty() || f.name.size() > 10)
            throw UsageError{"field names have 1 to 10 characters: " + def};
        for (std::size_t i = 0; i < f.name.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(f.name[i]);
            // Only the first character must not be a digit. The > 0x7F test rejects high bytes
            // even under a locale whose isalpha accepts them.
            const bool ok = std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c));
            if (!ok || c > 0x7F) throw UsageError{"field names are letters, digits and _: " + def};
        }
        return f;
    }
    if (parts.size() < 2 || parts.size() > 4)
        throw UsageError{"--field is NAME:TYPE:LENGTH[:DECIMALS]"};
    FieldDef f{parts[0], 0, 0, 0};
    if (f.name.empty() || f.name.size() > 10)
        throw UsageError{"field names have 1 to 10 characters: " + def};
    for (std::size_t i = 0; i < f.name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(f.name[i]);
        const bool ok = std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c));
        if (!ok || c > 0x7F) throw UsageError{"field names are letters, digits and _: " + def};
    }
    if (parts[1].size() != 1) throw UsageError{"bad field type in " + def};
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    // D, L, M, B and G return before any length check, keeping whatever length and decimals were
    // parsed, 0 when left out.
    const bool fixed = std::string_view("DLMBG").find(f.type) != std::string_view::npos;
    if (std::string_view("CNFDLMBG").find(f.type) == std::string_view::npos)
        throw UsageError{"field types are C, N, F, D, L, M, B, G: " + def};
    if (parts.size() >= 3 && !parts[2].empty()) f.length = number(parts[2], def);
    if (parts.size() == 4) f.decimals = number(parts[3], def);
    if (fixed) return f;
    // C, N and F need the length part to be present.
    if (parts.size() < 3) throw UsageError{"a length is needed in " + def};
    if (f.type == 'C') {
        if (f.length < 1 || f.length > 65535 || f.decimals != 0)
            throw UsageError{"C fields have a length of 1 to 65535 and no decimals: " + def};
    } else {
        // Room for the sign, the integer digit and the point.
        if (f.length < 1 || f.length > 255 || f.decimals > 254 ||
            (f.decimals > 0 && f.decimals + 2 > f.length))
            throw UsageError{"N and F fields need length >= decimals + 2 (1 to 255): " + def};
    }
    return f;
}

int runCreate(const std::vector<std::string>& args) {
    ParsedArgs parsed = parseArgs(args, {"kind", "field", "codepage"}, {"overwrite"});
    if (parsed.positional.size() != 1) throw UsageError{"expects one TABLE"};
    // The kind chooses the type code passed to the builders: '3', '4', 'F' or 'V'.
    const std::string kind = parsed.value("kind", "dbase3");
    char type;
    if (kind == "dbase3")
        type = '3';
    else if (kind == "dbase4")
        type = '4';
    else if (kind == "foxpro")
        type = 'F';
    else if (kind == "vfp")
        type = 'V';
    else
        throw UsageError{"--kind is dbase3, dbase4, foxpro or vfp"};

    std::vector<FieldDef> defs;
    std::set<std::string> names;
    // Fields keep their command-line order. Names are compared in upper case, so "name" and "NAME"
    // clash.
    for (const auto& d : parsed.values("field")) {
        FieldDef f = parseField(d, type == 'V');
        std::string upper = f.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!names.insert(upper).second) throw UsageError{"field " + upper + " is defined twice"};
        defs.push_back(std::move(f));
    }
    // A table needs at least one field.
    if (defs.empty()) throw UsageError{"at least one --field is needed"};

    std::uint8_t driver = 0;
    if (parsed.has("codepage")) {
        const std::string name = parsed.value("codepage");
        const CodePage* page = CodePage::find(name);
        if (!page) throw UsageError{"unknown code page " + name};
        // The language driver byte is looked up from the page's own name; 0 means no driver names
        // it, and 0 is also what is written without --codepage.
        driver = languageDriverForCodePage(page->name());
        if (driver == 0) throw UsageError{"no language driver names code page " + name};
    }

    const std::string path = tableFileName(parsed.positional[0]);
    // Replacing a table or a memo file loses records or memos; only when asked.
    std::vector<std::string> replaced{path};
    // M, G and W fields always need a memo file; B needs one only outside Visual FoxPro tables.
    const bool memoField = std::any_of(defs.begin(), defs.end(), [type](const FieldDef& f) {
        return f.type == 'M' || f.type == 'G' || f.type == 'W' || (f.type == 'B' && type != 'V');
    });
    if (memoField)
        replaced.push_back(memoFileName(path, type == 'F' || type == 'V' ? ".FPT" : ".DBT"));
    namespace fs = std::filesystem;
    for (const auto& file : replaced) {
        // symlink_status examines a link itself, not its target. A directory or device at the path
        // is an error even with --overwrite; without --overwrite any existing file stops the
        // command before anything is written.
        const fs::file_status status = fs::symlink_status(file);
        if (fs::exists(status) && !fs::is_symlink(status) && !fs::is_regular_file(status))
            throw Failure{file + " is not a regular file; a table cannot replace it"};
        if (fs::exists(status) && !parsed.has("overwrite")) {
            std::cerr << "voltari-cli create: " << file << " exists; --overwrite replaces it\n";
            return kExitEngine;
        }
    }
    // Replaced, the old table's memo file and structural index go with it (a stale one would
    // be taken for the new table's), and a link gives way rather than being written through.
    std::vector<std::string> stale;
    if (parsed.has("overwrite")) {
        std::error_code ec;
        // The empty extension stands for the table path itself. Links are removed so the new file
        // is created in their place; files the build writes are left for it to replace, and other
        // regular files, such as an old .cdx, are queued to be deleted.
        for (const char* ext : {"", ".dbt", ".fpt", ".cdx", ".mdx"}) {
            const std::string name =
                resolveFileCase(*ext ? fs::path(path).replace_extension(ext).string() : path);
            const fs::file_status status = fs::symlink_status(name, ec);
            if (!fs::exists(status)) continue;
            const bool written =
                std::find(replaced.begin(), replaced.end(), name) != replaced.end();
            if (fs::is_symlink(status))
                fs::remove(name, ec);
            else if (!written && fs::is_regular_file(status))
                stale.push_back(name);
        }
    }
    if (type == 'V') {
        XBO_VFPBuild builder(path);
        builder.LanguageDriver = driver;
        for (const FieldDef& f : defs) {
            // The flags combine per field: nullable, binary for Q and W, and auto-increment. The
            // step's byte cast holds because parsing kept it between 1 and 255.
            std::uint8_t flags = f.nullable ? kVfpFieldNullable : 0;
            if (f.type == 'Q' || f.type == 'W') flags |= kVfpFieldBinary;
            if (f.autoIncrement) flags |= kVfpFieldAutoIncrement;
            builder.InsertVfpField(f.name, f.type, f.length, f.decimals, flags, f.autoNext,
                                   static_cast<std::uint8_t>(f.autoStep));
        }
        builder.Complete();
        if (auto file = builder.ReleaseFile()) file->xbCloseFile();
        // Stale files are removed only after the new table has been completed and closed.
        for (const std::string& name : stale) fs::remove(name);
        return kExitOk;
    }
    auto file = xbCreateDBFEx(
        path, type,
        [&](int index, std::string& name, char& t, int& length, int& decimals) {
            // The callback is called with 1-based indexes; past the last definition it clears the
            // name, which is how this callback ends the field list.
            if (index > static_cast<int>(defs.size())) {
                name.clear();
                return true;
            }
            const FieldDef& f = defs[index - 1];
            name = f.name;
            t = f.type;
            length = f.length;
            decimals = f.decimals;
            return true;
        },
        driver);
    // The returned file is closed only when creation produced one.
    if (file) file->xbCloseFile();
    for (const std::string& name : stale) fs::remove(name);
    return kExitOk;
}

// A namespace-scope object whose constructor adds "create" to the command list at program start.
RegisterCommand create{
    {"create",
     "create TABLE --kind dbase3|dbase4|foxpro|vfp --field NAME:TYPE:LENGTH[:DECIMALS] "
     "... [--codepage NAME] [--overwrite]",
     "Creates an empty table, and its memo file when a memo field is defined. An existing table "
     "is replaced, with its memo file and structural index, only with --overwrite.",
     runCreate}};

}  // namespace
}  // namespace voltari::cli
