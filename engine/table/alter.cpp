/*
 * Changes a table's structure by copying every record into a newly created scratch table with the
 * planned fields, then rebuilding each open index file beside itself and swapping all scratch
 * files in with commitSwap. alterTable runs validateAlterPlan first; with `write` false it only
 * reads and converts every record to collect the losses, with `write` true a loss the plan does
 * not allow throws during the copy, before any file is swapped. Converter turns each old field
 * into an OldValue by its old type, then formats that value for the new field's type, transcoding
 * text from C and M fields when the code pages differ. Scratch names come from ScratchNames and
 * are registered with ScratchFiles, whose release is handed to commitSwap.
 */
#include "table/alter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "index/cdx.h"
#include "index/index.h"
#include "storage/codepage.h"
#include "storage/dates.h"
#include "storage/dbf_build.h"
#include "storage/dbf_number.h"
#include "storage/file_names.h"
#include "storage/globals.h"
#include "storage/memo.h"
#include "table/handler.h"
#include "table/swap_intent.h"

namespace voltari {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// These are the types whose values are read and written through the memo calls rather than as
// record text.
bool memoType(char type) {
    return type == 'M' || type == 'B' || type == 'G';
}

bool identStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Calls `take(start, length)` for every identifier of the expression that can name a field:
// not inside a quoted text, not a function called, not a dotted operator (.AND.).
template <class Take>
void eachIdentifier(const std::string& e, Take take) {
    for (std::size_t i = 0; i < e.size();) {
        const char c = e[i];
        // Text in double quotes, single quotes or square brackets is skipped whole, so a field
        // name inside a literal is never taken.
        if (c == '"' || c == '\'' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = e.find(close, i + 1);
            // An unclosed quote hides everything after it.
            i = end == std::string::npos ? e.size() : end + 1;
            continue;
        }
        if (!identStart(c)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < e.size() && identChar(e[end])) ++end;
        std::size_t next = end;
        while (next < e.size() && e[next] == ' ') ++next;
        const bool call = next < e.size() && e[next] == '(';
        // For "A.AND.B": A is taken, AND sits between two dots and is skipped, and B is taken
        // because nothing follows it.
        const bool dotted = i > 0 && e[i - 1] == '.' && end < e.size() && e[end] == '.';
        if (!call && !dotted) take(i, end - i);
        i = end;
    }
}

// The family of a table: '3', '4' or 'F' ('V' for Visual FoxPro).
char familyOf(XBO_dBHandler& table) {
    // The table type byte decides first; only bytes not listed here fall through to the look at
    // the open index files.
    switch (table.tableType()) {
        case 0x30:
        case 0x31:
        case 0x32:
            return 'V';
        case 0xF5:
        case 0xFB:
            return 'F';
        case 0x8B:
        case 0x7B:
        case 0x04:
        case 0x05:
            return '4';
        default:
            break;
    }
    // A table without memo fields tells its family by its structural index alone.
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        const XBobjIndexFile* file = table.indexFile(slot);
        if (!file || !file->DiskFile) continue;
        const std::string ext = lower(fs::path(file->DiskFile->fileName()).extension().string());
        if (ext == ".cdx") return 'F';
        if (ext == ".mdx") return '4';
    }
    return '3';
}

// One tag as it must be rebuilt: its name, key and FOR expressions, uniqueness, order and whether
// it sorts with the general collation.
struct TagDef {
    std::string name, key, forExpr;
    bool unique = false, ascending = true, general = false;
};

// `multi` marks a .cdx or .mdx file, the only kind whose tags keep their names; `slot` feeds the
// scratch name of the rebuilt file.
struct IndexDef {
    std::string path;
    int slot = 0;
    bool multi = false;
    std::vector<TagDef> tags;
};

std::vector<IndexDef> openIndexes(XBO_dBHandler& table) {
    std::vector<IndexDef> result;
    for (int slot = 1; slot <= XBO_dBHandler::kMaxIndexFiles; ++slot) {
        XBobjIndexFile* file = table.indexFile(slot);
        if (!file || !file->DiskFile) continue;
        IndexDef def;
        def.path = file->DiskFile->fileName();
        def.slot = slot;
        const std::string ext = lower(fs::path(def.path).extension().string());
        def.multi = ext == ".cdx" || ext == ".mdx";
        for (int i = 0; i < file->TagCount(); ++i) {
            const XBobjIndexTag* tag = file->TagByNumber(i);
            if (!tag) continue;
            // Tags of single-tag files get an empty name, which is also how validation tells them
            // apart to show the file name instead.
            TagDef t{def.multi ? tag->TagName : std::string(),
                     tag->KeyExpr,
                     tag->ForExpr,
                     tag->UniqueKey,
                     tag->Ascending,
                     file->GeneralCollate};
            // A CDX tag's own collation overrides the file-wide GeneralCollate taken just above.
            if (const auto* cdx = dynamic_cast<const XBobjCDXTag*>(tag))
                t.general = cdx->Collation == XBsetCDXCollateType::General;
            def.tags.push_back(std::move(t));
        }
        result.push_back(std::move(def));
    }
    return result;
}

// A stopped change names the record, the field and what would have been lost.
[[noreturn]] void stop(const AlterLoss& loss, int length) {
    std::string what;
    // The kind strings are those passed to `lose` and by `transcoded`; any other kind is reported
    // as a failed type conversion.
    if (loss.kind == "cut")
        what = "\"" + loss.oldValue + "\" is longer than " + std::to_string(length) + " characters";
    else if (loss.kind == "rounded")
        what = loss.oldValue + " has more decimals than the field keeps";
    else if (loss.kind == "overflow")
        what = loss.oldValue + " does not fit in " + std::to_string(length) + " characters";
    else if (loss.kind == "unmappable")
        what = "\"" + loss.oldValue + "\" has characters the new code page lacks";
    else
        what = "\"" + loss.oldValue + "\" does not convert to the new type";
    // The throw comes during the record copy, before commitSwap, which is why the message can
    // promise the table is unchanged.
    throw EXbaseError("Record " + std::to_string(loss.recno) + ", field " + loss.field + ": " +
                      what + "; the structure was not changed");
}

// One field's value as read from the old record.
struct OldValue {
    // Raw holds bytes this code cannot read as their type, kept so they can go over unchanged into
    // a field of the same type.
    enum Kind { Blank, Text, Number, Date, Logic, Binary, Raw } kind = Blank;
    std::string bytes;  // Text, Binary, Raw: the bytes; Number: its text; Date: yyyymmdd
    long double number = 0;
    bool logic = false;
    bool fromText = false;  // Text that came from a C or M field (code page applies)
};

std::string trimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) {
    std::string t = trimRight(s);
    const std::size_t b = t.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b);
}

bool validDate(const std::string& digits) {
    // Requires exactly eight digits that julianFromCivil accepts as a year, month and day.
    if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return julianFromCivil(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                           std::stoi(digits.substr(6, 2)))
        .has_value();
}

// Decimals of a number's text beyond `decimals` that are not zero.
bool losesDecimals(const std::string& text, int decimals) {
    // A number in exponent form is never reported as losing decimals.
    if (text.find_first_of("eE") != std::string::npos) return false;
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return false;
    // With 2 decimals, "3.140" checks only the final '0' and loses nothing, while "3.145" loses
    // its '5'.
    for (std::size_t i = point + 1 + static_cast<std::size_t>(decimals); i < text.size(); ++i)
        if (text[i] != '0') return true;
    return false;
}

class Converter {
  public:
    Converter(XBO_dBHandler& table, const AlterPlan& plan, bool write)
        : Table(table), Plan(plan), Write(write) {
        // Text is transcoded only when both pages are given and they differ.
        Transcode = plan.fromPage && plan.toPage && plan.fromPage != plan.toPage;
    }

    OldValue read(int number) {
        OldValue v;
        const char type = Table.xbFieldType(number);
        const std::string_view raw = Table.fieldBytes(number);
        switch (type) {
            case 'C': {
                v.bytes = trimRight(raw);
                // A C field of only spaces or NULs reads as Blank.
                v.kind = v.bytes.empty() ? OldValue::Blank : OldValue::Text;
                v.fromText = true;
                break;
            }
            case 'N':
            case 'F': {
                v.bytes = trim(raw);
                if (v.bytes.empty()) break;
                if (auto n = parseDbfNumber(v.bytes)) {
                    v.kind = OldValue::Number;
                    v.number = *n;
                } else {
                    v.kind = OldValue::Raw;
                }
                break;
            }
            case 'D': {
                v.bytes = std::string(raw);
                // A blank date or one of eight zeros reads as Blank; any other text that is not a
                // valid date becomes Raw.
                if (trim(raw).empty() || v.bytes == "00000000") break;
                v.kind = validDate(v.bytes) ? OldValue::Date : OldValue::Raw;
                break;
            }
            case 'L': {
                const char c = raw.empty() ? ' ' : raw[0];
                // A space or '?' is an unset logical value and reads as Blank.
                if (c == ' ' || c == '?') break;
                v.bytes = std::string(1, c);
                if (std::string_view("TtYy").find(c) != std::string_view::npos) {
                    v.kind = OldValue::Logic;
                    v.logic = true;
                } else if (std::string_view("FfNn").find(c) != std::string_view::npos) {
                    v.kind = OldValue::Logic;
                } else {
                    v.kind = OldValue::Raw;
                }
                break;
            }
            case 'M':
            case 'B':
            case 'G': {
                std::int64_t size = Table.xbMemoSizeN(number);
                // A memo size of zero or less reads as Blank without loading anything.
                if (size <= 0) break;
                // The buffer has 16 bytes of room beyond the size asked for; only `size` bytes are
                // kept.
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 16);
                Table.xbMemoLoadN(number, buffer.data(), size);
                v.bytes.assign(reinterpret_cast<const char*>(buffer.data()),
                               static_cast<std::size_t>(std::max<std::int64_t>(0, size)));
                if (v.bytes.empty()) break;
                // Only M memos count as text subject to the code page; B and G memos are Binary.
                v.kind = type == 'M' ? OldValue::Text : OldValue::Binary;
                v.fromText = type == 'M';
                break;
            }
            // Fields of any other type go over as Raw bytes, so they convert only into a field of
            // the same type that is long enough.
            default:
                v.bytes = std::string(raw);
                v.kind = OldValue::Raw;
                break;
        }
        return v;
    }

    // The new field's text (or memo bytes); nullopt leaves it blank.
    std::optional<std::string> convert(std::int64_t recno, const AlterField& to, const OldValue& v,
                                       char oldType) {
        // A blank old value gives a blank new field and is never a loss.
        if (v.kind == OldValue::Blank) return std::nullopt;
        // When writing, a loss the plan does not allow throws through stop; otherwise it is
        // recorded and the conversion goes on, so Losses also lists the allowed ones.
        const auto lose = [&](const char* kind, const std::string& oldText,
                              const std::string& newText, bool allowed) {
            AlterLoss loss{recno, upper(to.name), kind, oldText, newText};
            if (Write && !allowed) stop(loss, to.length);
            Losses.push_back(std::move(loss));
        };
        // A value that cannot convert leaves the new field blank, and is allowed only under
        // blankUnconvertible.
        const auto unconvertible = [&](const std::string& shown) -> std::optional<std::string> {
            lose("unconvertible", shown, "", Plan.blankUnconvertible);
            return std::nullopt;
        };
        // A value this program does not read (another program's) goes over as it is into a
        // field of its own type that holds it.
        if (v.kind == OldValue::Raw && to.type == oldType) {
            if (static_cast<int>(v.bytes.size()) <= to.length) return v.bytes;
            return unconvertible(shownOld(v.bytes));
        }
        switch (to.type) {
            case 'C': {
                std::string text;
                if (v.kind == OldValue::Binary) return unconvertible("(binary)");
                // A logical value becomes "T" or "F"; a number goes as its trimmed text, a date as
                // its yyyymmdd digits.
                text = v.kind == OldValue::Logic ? (v.logic ? "T" : "F") : v.bytes;
                // Only text that came from a C or M field is transcoded.
                if (v.fromText) text = transcoded(recno, to, text);
                if (static_cast<int>(text.size()) > to.length) {
                    const std::string cut = trimRight(text.substr(0, to.length));
                    // The loss counts only non-blank characters, so with length 3 "AB   " is cut
                    // to "AB" silently while "ABCD" becomes "ABC" with a "cut" loss.
                    if (trimRight(text).size() > static_cast<std::size_t>(to.length))
                        lose("cut", shownNew(text), shownNew(cut), Plan.truncate);
                    text = cut;
                }
                return text;
            }
            case 'N':
            case 'F': {
                long double number = v.number;
                std::string text = v.bytes;
                // Text from C or M fields is parsed as a number; old numbers keep their value;
                // every other kind cannot convert.
                if (v.kind == OldValue::Text && v.fromText) {
                    auto parsed = parseDbfNumber(trim(v.bytes));
                    if (!parsed) return unconvertible(shownOld(v.bytes));
                    number = *parsed;
                    text = trim(v.bytes);
                } else if (v.kind != OldValue::Number) {
                    return unconvertible(shownOld(v.bytes));
                }
                auto formatted = formatDbfNumber(number, static_cast<unsigned>(to.length),
                                                 static_cast<unsigned>(to.decimals));
                // A number too wide for the new length is an overflow, governed by
                // blankUnconvertible rather than by truncate.
                if (!formatted) {
                    lose("overflow", text, "", Plan.blankUnconvertible);
                    return std::nullopt;
                }
                // Rounding is judged on the old text, and the rounded value is kept whether or not
                // the loss is allowed.
                if (losesDecimals(text, to.decimals))
                    lose("rounded", text, trim(*formatted), Plan.truncate);
                return *formatted;
            }
            case 'D': {
                if (v.kind == OldValue::Date) return v.bytes;
                if (v.kind == OldValue::Text && v.fromText) {
                    std::string digits = trim(v.bytes);
                    // A text date "2024-03-05" becomes "20240305" before validation; plain eight
                    // digits are checked as they are.
                    if (digits.size() == 10 && digits[4] == '-' && digits[7] == '-')
                        digits = digits.substr(0, 4) + digits.substr(5, 2) + digits.substr(8, 2);
                    if (validDate(digits)) return digits;
                }
                return unconvertible(shownOld(v.bytes));
            }
            case 'L': {
                if (v.kind == OldValue::Logic) return std::string(v.logic ? "T" : "F");
                if (v.kind == OldValue::Text && v.fromText) {
                    const std::string t = trim(v.bytes);
                    if (t.size() == 1 &&
                        std::string_view("TtYyFfNn?").find(t[0]) != std::string_view::npos)
                        return t == "?" ? std::string(" ") : upper(t);
                }
                return unconvertible(shownOld(v.bytes));
            }
            case 'M': {
                if (v.kind == OldValue::Binary) {
                    if (oldType == 'M') return v.bytes;
                    return unconvertible("(binary)");
                }
                // Text and logical values go into a memo as text, transcoded when they came from C
                // or M; numbers and dates go as their text.
                std::string text = v.kind == OldValue::Logic ? (v.logic ? "T" : "F") : v.bytes;
                if (v.fromText) text = transcoded(recno, to, text);
                return text;
            }
            case 'B':
            case 'G':
                // B and G take binary values, or the bytes of an M memo as they are, without
                // transcoding.
                if (v.kind == OldValue::Binary || (v.kind == OldValue::Text && oldType == 'M'))
                    return v.bytes;
                return unconvertible(shownOld(v.bytes));
            default:
                return unconvertible(shownOld(v.bytes));
        }
    }

    std::vector<AlterLoss> Losses;

  private:
    // The text is decoded from the old page to UTF-8 and encoded into the new one with '?' for
    // characters it lacks; when encode reports failure that is an "unmappable" loss, allowed only
    // under replaceUnmappable, and the text with its '?' marks is kept.
    std::string transcoded(std::int64_t recno, const AlterField& to, const std::string& text) {
        if (!Transcode) return text;
        std::string utf8, out;
        Plan.fromPage->decode(text, utf8);
        if (!Plan.toPage->encode(utf8, out, '?')) {
            AlterLoss loss{recno, upper(to.name), "unmappable", utf8, Plan.toPage->decode(out)};
            if (Write && !Plan.replaceUnmappable) stop(loss, to.length);
            Losses.push_back(std::move(loss));
        }
        return out;
    }
    // Loss messages show old bytes decoded through the old page, new bytes through the page they
    // are in after any transcoding.
    std::string shownOld(const std::string& bytes) const {
        return Plan.fromPage ? Plan.fromPage->decode(bytes) : bytes;
    }
    std::string shownNew(const std::string& bytes) const {
        const CodePage* page = Transcode ? Plan.toPage : Plan.fromPage;
        return page ? page->decode(bytes) : bytes;
    }

    XBO_dBHandler& Table;
    const AlterPlan& Plan;
    bool Write;
    bool Transcode = false;
};

// The general collation keeps the tag's direction, giving one of four orders.
XBsetSortStatus orderOf(const TagDef& t) {
    if (t.general)
        return t.ascending ? XBsetSortStatus::AscendingGeneral : XBsetSortStatus::DescendingGeneral;
    return t.ascending ? XBsetSortStatus::Ascending : XBsetSortStatus::Descending;
}

}  // namespace

// Names come back upper-cased with duplicates kept; they can include names that are not fields,
// which callers sort out.
std::vector<std::string> expressionNames(const std::string& expression) {
    std::vector<std::string> names;
    eachIdentifier(expression, [&](std::size_t at, std::size_t length) {
        names.push_back(upper(expression.substr(at, length)));
    });
    return names;
}

// Matches whole identifiers without case: renaming NAME to CUST turns "upper(name)+name2" into
// "upper(CUST)+name2", skipping the call and the longer name, and everything else is copied
// unchanged.
std::string renameInExpression(const std::string& expression, const std::string& from,
                               const std::string& to) {
    std::string result;
    std::size_t copied = 0;
    const std::string wanted = upper(from);
    eachIdentifier(expression, [&](std::size_t at, std::size_t length) {
        if (upper(expression.substr(at, length)) != wanted) return;
        result += expression.substr(copied, at - copied);
        result += to;
        copied = at + length;
    });
    result += expression.substr(copied);
    return result;
}

std::vector<AlterField> currentStructure(XBO_dBHandler& table) {
    std::vector<AlterField> fields;
    for (const XBR_DBFField& f : table.fields())
        fields.push_back({f.name, f.type, static_cast<int>(f.length), f.decimals, f.name});
    return fields;
}

// Checks run in order and the first failure throws EXbaseError, before alterTable creates any
// file.
void validateAlterPlan(XBO_dBHandler& table, const AlterPlan& plan) {
    if (table.encrypted())
        throw EXbaseError(
            "The structure of an encrypted table cannot be changed; remove its "
            "password first");
    // Their null flags, auto-increment counters and variable-length fields would not carry
    // over through this conversion.
    if (familyOf(table) == 'V')
        throw EXbaseError(
            "The structure of a Visual FoxPro table cannot be changed yet; the table was not "
            "changed");
    if (plan.kind == 'V')
        throw EXbaseError(
            "A table cannot be changed into a Visual FoxPro table yet; the table was not "
            "changed");
    if (plan.fields.empty()) throw EXbaseError("A table needs at least one field");
    std::set<std::string> names, sources;
    for (const AlterField& f : plan.fields) {
        const std::string name = upper(f.name);
        // Names are checked upper-cased: 1 to 10 ASCII characters, the first a letter or '_'.
        bool ok = !name.empty() && name.size() <= 10 && identStart(name[0]);
        for (char c : name) ok = ok && identChar(c) && static_cast<unsigned char>(c) < 0x80;
        if (!ok)
            throw EXbaseError("Field name \"" + f.name +
                              "\" must have 1 to 10 letters, digits or _, starting with a letter");
        // Comparing upper-cased names makes "Name" and "NAME" a duplicate.
        if (!names.insert(name).second) throw EXbaseError("Field " + name + " is defined twice");
        if (std::string_view("CNFDLMBG").find(f.type) == std::string_view::npos)
            throw EXbaseError("Field " + name + ": the type " + std::string(1, f.type) +
                              " is not one of C, N, F, D, L, M, B, G");
        if (f.type == 'C' && (f.length < 1 || f.length > 65535 || f.decimals != 0))
            throw EXbaseError("Field " + name + ": C fields have a length of 1 to 65535");
        // With decimals, the length must hold them plus the point and a digit: length 5 allows 3
        // decimals, not 4.
        if ((f.type == 'N' || f.type == 'F') && (f.length < 1 || f.length > 255 || f.decimals < 0 ||
                                                 (f.decimals > 0 && f.decimals + 2 > f.length)))
            throw EXbaseError("Field " + name +
                              ": N and F fields need a length of 1 to 255 and room for the "
                              "decimals, the point and a digit");
        // A field with no source stays blank in every record; a source must exist and feed only
        // one new field.
        if (!f.from.empty()) {
            if (!table.xbFieldNo(f.from))
                throw EXbaseError("There is no field " + upper(f.from) + " to take values from");
            if (!sources.insert(upper(f.from)).second)
                throw EXbaseError("Field " + upper(f.from) + " gives its values twice");
        }
    }
    // Tags that name a field no longer there under that name.
    std::map<std::string, std::string> renamed;  // old name -> new name
    for (const AlterField& f : plan.fields)
        if (!f.from.empty() && upper(f.from) != upper(f.name))
            renamed[upper(f.from)] = upper(f.name);
    for (const IndexDef& index : openIndexes(table)) {
        for (const TagDef& tag : index.tags) {
            for (const std::string& expr : {tag.key, tag.forExpr}) {
                for (const std::string& used : expressionNames(expr)) {
                    // Identifiers that are not fields of the table, such as words of the
                    // expression language, are ignored.
                    if (!table.xbFieldNo(used)) continue;
                    // An old field is kept when some new field takes its values from it, whatever
                    // its new name.
                    const bool kept = sources.count(used) > 0;
                    const bool moved = renamed.count(used) > 0;
                    const std::string shown =
                        (tag.name.empty() ? fs::path(index.path).filename().string() : tag.name);
                    if (!kept)
                        throw EXbaseError("Index tag " + shown + " uses field " + used +
                                          ", which the change drops; delete the tag first");
                    // A tag on a renamed field passes only when the plan asks for renaming inside
                    // key expressions.
                    if (moved && !plan.renameInKeys)
                        throw EXbaseError("Index tag " + shown + " uses field " + used +
                                          ", which the change renames to " + renamed[used] +
                                          "; rename it in the tag's expressions too, or "
                                          "delete the tag first");
                }
            }
        }
    }
}

std::vector<AlterLoss> alterTable(XBO_dBHandler& table, const AlterPlan& plan, bool write,
                                  const std::function<bool(std::int64_t, std::int64_t)>& progress) {
    validateAlterPlan(table, plan);
    // A plan kind of zero keeps the table's own family.
    const char kind = plan.kind ? plan.kind : familyOf(table);
    const std::string tableName = table.fileName();
    const std::vector<IndexDef> indexes = openIndexes(table);
    std::vector<int> sourceNumbers;
    // 0 marks a new field without a source, which the copy loop skips.
    for (const AlterField& f : plan.fields)
        sourceNumbers.push_back(f.from.empty() ? 0 : table.xbFieldNo(f.from));

    ScratchFiles scratch;
    std::unique_ptr<ScratchNames> names;
    std::unique_ptr<XBO_dBHandler> target;
    std::string scratchTable, scratchMemo;
    bool newMemo = std::any_of(plan.fields.begin(), plan.fields.end(),
                               [](const AlterField& f) { return memoType(f.type); });
    // Only a writing run creates the scratch table; a dry run converts into nothing.
    if (write) {
        std::vector<std::string> folders;
        for (const IndexDef& index : indexes)
            folders.push_back(fs::path(index.path).parent_path().string());
        leftoverScratchFiles(tableName, folders, true);
        names = std::make_unique<ScratchNames>(tableName);
        scratchTable = names->table();
        const std::uint8_t probeVersion =
            kind == 'F' ? 0xF5 : 0x83;  // only the memo extension matters here
        scratchMemo = names->memo(memoExtension(probeVersion));
        scratch.add(scratchTable);
        scratch.add(scratchMemo);
        std::uint8_t driver = table.header().languageDriver();
        // The language driver follows the new code page only when it differs from the old one.
        if (plan.toPage && plan.toPage != plan.fromPage)
            driver = languageDriverForCodePage(plan.toPage->name());
        auto file = xbCreateDBFEx(
            scratchTable, kind,
            [&](int index, std::string& name, char& type, int& length, int& decimals) {
                // Field numbers are 1-based; any number past the last planned field gets an empty
                // name.
                if (index > static_cast<int>(plan.fields.size())) {
                    name.clear();
                    return true;
                }
                const AlterField& f = plan.fields[index - 1];
                name = upper(f.name);
                type = f.type;
                length = f.length;
                decimals = f.decimals;
                return true;
            },
            driver);
        if (!file) xbError(_xbErrRewriteFailed, {scratchTable});
        file->xbCloseFile();
        file.reset();
        // The created file is closed and reopened through a handler; clearing its indexes keeps
        // any index from being attached while records are appended.
        target = std::make_unique<XBO_dBHandler>(scratchTable, "", true, false);
        target->xbIndexClear();
    }

    Converter converter(table, plan, write);
    const std::int64_t count = table.recordCount();
    // The current record bytes are saved and copied back by the destructor on every exit, a throw
    // from stop included, since each read overwrites the record area.
    std::vector<std::uint8_t> saved(table.recordArea().begin(), table.recordArea().end());
    struct Restore {
        XBO_dBHandler& t;
        std::vector<std::uint8_t>& bytes;
        ~Restore() { std::copy(bytes.begin(), bytes.end(), t.recordArea().begin()); }
    } restore{table, saved};
    for (std::int64_t n = 1; n <= count; ++n) {
        // A record that cannot be read ends the copy early.
        if (table.readRecordRun(n, 1, table.recordArea().data()) != 1) break;
        if (target) {
            target->xbBlank();
            // A blank record holds 0 in its number fields; a value blanked or never given is
            // no number.
            for (std::size_t i = 0; i < plan.fields.size(); ++i)
                if (plan.fields[i].type == 'N' || plan.fields[i].type == 'F')
                    target->xbFieldPutN(static_cast<int>(i) + 1, "");
        }
        for (std::size_t i = 0; i < plan.fields.size(); ++i) {
            if (!sourceNumbers[i]) continue;
            const AlterField& to = plan.fields[i];
            const char oldType = table.xbFieldType(sourceNumbers[i]);
            const OldValue value = converter.read(sourceNumbers[i]);
            std::optional<std::string> text = converter.convert(n, to, value, oldType);
            // In a dry run, or when the value came out blank, nothing is written.
            if (!target || !text) continue;
            const int number = static_cast<int>(i) + 1;
            if (memoType(to.type)) {
                std::int64_t size = static_cast<std::int64_t>(text->size());
                // An empty memo value writes nothing, leaving the field blank.
                if (size > 0)
                    target->xbMemoSaveN(number, reinterpret_cast<const std::uint8_t*>(text->data()),
                                        size);
            } else {
                target->xbFieldPutN(number, *text);
            }
        }
        if (target) {
            target->xbAppend();
            // An append always writes a live record; the mark follows.
            if (table.recordArea()[0] == '*') target->xbDeleteRec();
        }
        // Stopping through `progress` returns early; a writing run then swaps nothing in.
        if (progress && !progress(n, count)) return converter.Losses;
    }
    if (!write) return converter.Losses;

    // The indexes: each file built anew beside itself with the same tags.
    std::vector<SwapMove> moves;
    // Unlike the map in validation, this one keeps the new name as the plan spells it.
    std::map<std::string, std::string> renamed;
    for (const AlterField& f : plan.fields)
        if (!f.from.empty() && upper(f.from) != upper(f.name)) renamed[upper(f.from)] = f.name;
    bool structural = false;
    for (const IndexDef& index : indexes) {
        const std::string built = names->index(index.path, index.slot);
        scratch.add(built);
        for (const TagDef& tag : index.tags) {
            std::string key = tag.key, forExpr = tag.forExpr;
            for (const auto& [from, to] : renamed) {
                key = renameInExpression(key, from, to);
                forExpr = renameInExpression(forExpr, from, to);
            }
            // Each tag is built from the converted records with its renamed expressions, same
            // uniqueness and same order.
            target->xbIndexTo(built, tag.name, key, forExpr,
                              tag.unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                              orderOf(tag));
        }
        target->xbIndexClear();
        {
            XBO_DiskFile flush(built, true, false);
            flush.xbReset();
            flush.xbFlush();
        }
        moves.push_back({built, index.path});
        // A multi-tag file with the table's stem in the table's folder makes the new table carry
        // the production index flag.
        const fs::path own(tableName), file(index.path);
        if (index.multi && lower(file.stem().string()) == lower(own.stem().string()) &&
            file.parent_path() == own.parent_path())
            structural = true;
    }
    if (structural) target->xbSetProductionIndex(true);
    target->xbFlush();
    target.reset();

    // The old memo name is taken before the swap replaces the table.
    const std::string oldMemo =
        table.xbMemoObject() ? table.xbMemoObject()->fileName() : std::string();
    std::string newMemoName;
    if (newMemo) {
        const std::string ext = memoExtension(kind == 'F' ? 0xF5 : 0x83);
        // In the letter case of the table's extension, as a new table's memo file is named.
        const std::string tableExt = fs::path(tableName).extension().string();
        // The memo extension takes lower case when the table's extension has any lower-case
        // letter: "orders.dbf" gets a lower-case one, "ORDERS.DBF" an upper-case one.
        const bool lowerCase = std::any_of(tableExt.begin(), tableExt.end(),
                                           [](unsigned char c) { return std::islower(c); });
        newMemoName = memoFileName(tableName, lowerCase ? ext : upper(ext));
        moves.push_back({scratchMemo, newMemoName});
    }
    // The table is the last of the moves, after every index and the memo.
    moves.push_back({scratchTable, tableName});
    commitSwap(tableName, moves, [&] { scratch.release(); });
    // A memo file the new table no longer uses would be taken for its own later.
    std::error_code ec;
    // The old memo file is removed unless it is the same file as the new memo; errors from the
    // check or the removal are left in `ec`.
    if (!oldMemo.empty() && (newMemoName.empty() || !fs::equivalent(oldMemo, newMemoName, ec)))
        fs::remove(oldMemo, ec);
    return converter.Losses;
}

}  // namespace voltari
