/*
 * Reads, checks, creates, alters and mends DBF table structures on their own files, apart from any
 * window's dataset. A structure change runs through runAlter: the table opens with the listed
 * index files routed in so their tags follow it, the window's plan becomes the engine's AlterPlan,
 * and alterTable either only reports the value losses (preview, write false) or rewrites the table
 * (change). A stop from progress becomes TableSource::Cancelled. create checks the fields with
 * fieldProblem and builds a Visual FoxPro table through its builder, any other kind through
 * xbCreateDBFEx.
 */
#include "table/table_structure.h"

#include <QFileInfo>
#include <QSet>
#include <memory>

#include "services/texts.h"
#include "storage/codepage.h"
#include "storage/dbf_build.h"
#include "storage/disk_file.h"
#include "storage/globals.h"
#include "storage/vfp_build.h"
#include "table/alter.h"
#include "table/handler.h"
#include "table/index_inventory.h"
#include "table/repair.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmStructure");

// Qt's toStdString gives UTF-8, so paths and names reach the engine in that encoding.
std::string local(const QString& text) {
    return text.toStdString();
}

// The tests run in order and the first match wins: version bytes 0x30 to 0x32 make Visual FoxPro,
// then a FoxPro memo or 0xF5/0xFB makes FoxPro, then a dBase IV memo or 0x8B/0x04 makes dBase IV.
// For example, version 0x83 with a FoxPro memo counts as FoxPro.
TableKind kindOf(const XBO_dBHandler& table) {
    const int version = table.header().version();
    if (version == 0x30 || version == 0x31 || version == 0x32) return TableKind::VisualFoxPro;
    if (table.memoKind() == MemoKind::FoxPro || version == 0xF5 || version == 0xFB)
        return TableKind::FoxPro;
    if (table.memoKind() == MemoKind::DBase4 || version == 0x8B || version == 0x04)
        return TableKind::DBase4;
    return TableKind::DBase3;
}

// The table opened for the work, with the index files whose tags must follow it.
std::unique_ptr<XBO_dBHandler> openWith(const QString& path, const QStringList& indexFiles,
                                        bool write) {
    auto table = std::make_unique<XBO_dBHandler>(local(path), "", write, !write);
    // A file already open with the table, such as its structural index, is matched by file name
    // and not routed a second time.
    for (const QString& file : indexFiles)
        if (!table->xbIndexFileIsOpen(local(QFileInfo(file).fileName())))
            table->xbIndexRoute(local(file));
    return table;
}

// Field names go to the engine upper-cased; `from` carries the source field name through
// unchanged.
AlterPlan enginePlan(XBO_dBHandler& table, const StructurePlan& plan) {
    AlterPlan p;
    for (const FieldSpec& f : plan.fields) {
        AlterField a;
        a.name = local(f.name.toUpper());
        a.type = f.type;
        a.length = f.length;
        a.decimals = f.decimals;
        a.from = local(f.from);
        p.fields.push_back(a);
    }
    // The family stays unless another kind was chosen.
    if (plan.kind != kindOf(table)) p.kind = static_cast<char>(plan.kind);
    // Both pages start as the table's current one, read from its language driver, so an empty
    // plan.codePage leaves the text bytes in their page. A named page the engine does not know
    // raises unknownCodePage instead of falling back.
    p.fromPage = &codePageForTable("", table.header().languageDriver());
    p.toPage = p.fromPage;
    if (!plan.codePage.isEmpty()) {
        p.toPage = CodePage::find(local(plan.codePage));
        if (!p.toPage) throw EXbaseError(local(T("unknownCodePage").arg(plan.codePage)));
    }
    p.truncate = plan.options.truncate;
    p.blankUnconvertible = plan.options.blankUnconvertible;
    p.replaceUnmappable = plan.options.replaceUnmappable;
    p.renameInKeys = plan.options.renameInKeys;
    return p;
}

std::vector<ValueLoss> losses(const std::vector<AlterLoss>& from) {
    std::vector<ValueLoss> out;
    out.reserve(from.size());
    for (const AlterLoss& l : from)
        out.push_back({l.recno, QString::fromStdString(l.field), QString::fromStdString(l.kind),
                       QString::fromStdString(l.oldValue), QString::fromStdString(l.newValue)});
    return out;
}

std::vector<ValueLoss> runAlter(const QString& path, const QStringList& indexFiles,
                                const StructurePlan& plan, const Progress& progress, bool write) {
    auto table = openWith(path, indexFiles, write);
    const AlterPlan p = enginePlan(*table, plan);
    bool stopped = false;
    // Once progress returns false, `stopped` stays set, so every later call tells the engine to
    // stop too. Cancelled is raised only after alterTable returns, and its losses are then
    // dropped.
    auto result = alterTable(*table, p, write, [&](std::int64_t done, std::int64_t total) {
        if (progress && !progress(done, total)) stopped = true;
        return !stopped;
    });
    if (stopped) throw TableSource::Cancelled{};
    return losses(result);
}

// A name is 1 to 10 ASCII characters, each a letter or underscore, with digits allowed after the
// first. "ND2" passes, while "2ND" and the 11-character "NAME_LONGER" fail.
bool validName(const QString& name) {
    if (name.isEmpty() || name.size() > 10) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() > 0x7F) return false;
        if (!(c.isLetter() || c == u'_' || (i > 0 && c.isDigit()))) return false;
    }
    return true;
}

}  // namespace

// Opens the table with the same handler arguments a preview uses. Null bits are computed only for
// Visual FoxPro tables; for the others `bits` is empty and every field stays not nullable.
TableStructure::Current TableStructure::read(const QString& path) {
    XBO_dBHandler table(local(path), "", false, true);
    Current c;
    c.kind = kindOf(table);
    c.codePage =
        QString::fromStdString(codePageForTable("", table.header().languageDriver()).name());
    const std::vector<VfpNullBits> bits = c.kind == TableKind::VisualFoxPro
                                              ? vfpNullBits(table.fields())
                                              : std::vector<VfpNullBits>{};
    const XBP_FieldArray& fields = table.fields();
    for (const AlterField& f : currentStructure(table)) {
        // The null flags are the table's own bookkeeping, made anew from the fields.
        if (f.type == '0') continue;
        FieldSpec s{QString::fromStdString(f.name), f.type, f.length, f.decimals, false,
                    QString::fromStdString(f.from)};
        // `bits` runs parallel to the raw field array, so a field's null bit is found by matching
        // its name there rather than by its position in currentStructure.
        for (std::size_t at = 0; at < fields.size() && at < bits.size(); ++at)
            if (fields[at].name == f.name) s.nullable = bits[at].nullBit.has_value();
        c.fields.push_back(s);
    }
    return c;
}

std::vector<ValueLoss> TableStructure::preview(const QString& path, const QStringList& indexFiles,
                                               const StructurePlan& plan,
                                               const Progress& progress) {
    return runAlter(path, indexFiles, plan, progress, false);
}

std::vector<ValueLoss> TableStructure::change(const QString& path, const QStringList& indexFiles,
                                              const StructurePlan& plan, const Progress& progress) {
    return runAlter(path, indexFiles, plan, progress, true);
}

// Maps a loss kind to the option that permits it; any kind not named here is never allowed.
bool TableStructure::allowed(const QString& lossKind, const StructureOptions& options) {
    if (lossKind == QLatin1String("cut") || lossKind == QLatin1String("rounded"))
        return options.truncate;
    if (lossKind == QLatin1String("overflow") || lossKind == QLatin1String("unconvertible"))
        return options.blankUnconvertible;
    if (lossKind == QLatin1String("unmappable")) return options.replaceUnmappable;
    return false;
}

// Each later kind's letter set contains the earlier one's; fieldProblem rejects any type letter
// outside its kind's set.
QString TableStructure::types(TableKind kind) {
    switch (kind) {
        case TableKind::DBase3:
            return QStringLiteral("CNDLM");
        case TableKind::DBase4:
            return QStringLiteral("CNFDLM");
        case TableKind::FoxPro:
            return QStringLiteral("CNFDLMG");
        case TableKind::VisualFoxPro:
            return QStringLiteral("CNFDLMGIYTBVQ");
    }
    return QStringLiteral("C");
}

// 0 means the width is the user's to choose. Memo and general fields take 4 bytes in Visual FoxPro
// and 10 elsewhere, and 'B' takes 8 and 10.
int TableStructure::fixedLength(char type, TableKind kind) {
    const bool vfp = kind == TableKind::VisualFoxPro;
    switch (type) {
        case 'D':
        case 'Y':
        case 'T':
            return 8;
        case 'L':
            return 1;
        case 'I':
            return 4;
        case 'M':
        case 'G':
            return vfp ? 4 : 10;
        case 'B':
            return vfp ? 8 : 10;
        default:
            return 0;
    }
}

// Only these types keep the decimals the user entered; create writes 0 decimals for every other
// type.
bool TableStructure::hasDecimals(char type, TableKind kind) {
    return type == 'N' || type == 'F' || (type == 'B' && kind == TableKind::VisualFoxPro);
}

// Returns the first problem found as a display text, or an empty string when every field passes.
// Names are trimmed and upper-cased before the duplicate test, so "name" and "NAME " collide.
QString TableStructure::fieldProblem(const std::vector<FieldSpec>& fields, TableKind kind) {
    if (fields.empty()) return T("noFields");
    QSet<QString> names;
    const QString allowedTypes = types(kind);
    for (const FieldSpec& f : fields) {
        const QString name = f.name.trimmed().toUpper();
        if (!validName(name)) return T("badName").arg(f.name);
        if (names.contains(name)) return T("twiceName").arg(name);
        names.insert(name);
        if (!allowedTypes.contains(QLatin1Char(f.type)))
            return T("badType").arg(name, QString(QLatin1Char(f.type)));
        // Fixed-width types skip the width and decimals checks; their width comes from fixedLength
        // when the table is built.
        if (fixedLength(f.type, kind)) continue;
        const bool text = f.type == 'C' || f.type == 'V' || f.type == 'Q';
        // Text fields may be 1 to 254 wide in Visual FoxPro and up to 65535 otherwise; every other
        // type is 1 to 20.
        const int most = text ? (kind == TableKind::VisualFoxPro ? 254 : 65535) : 20;
        if (f.length < 1 || f.length > most) return T("badWidth").arg(name).arg(most);
        // Decimals need two more places than themselves: N width 5 with 4 decimals fails (4 + 2 >
        // 5), while width 6 passes.
        if (!text && f.decimals > 0 && f.decimals + 2 > f.length) return T("badDecimals").arg(name);
        if (text && f.decimals != 0) return T("badDecimals").arg(name);
    }
    return {};
}

void TableStructure::create(const QString& path, const StructurePlan& plan) {
    const QString problem = fieldProblem(plan.fields, plan.kind);
    if (!problem.isEmpty()) throw EXbaseError(local(problem));
    // Driver 0 is written when no code page is chosen. A named page that is unknown or has no
    // language driver raises unknownCodePage instead.
    std::uint8_t driver = 0;
    if (!plan.codePage.isEmpty()) {
        const CodePage* page = CodePage::find(local(plan.codePage));
        driver = page ? languageDriverForCodePage(page->name()) : 0;
        if (!driver) throw EXbaseError(local(T("unknownCodePage").arg(plan.codePage)));
    }
    const std::string file = local(path);
    if (plan.kind == TableKind::VisualFoxPro) {
        XBO_VFPBuild builder(file);
        builder.LanguageDriver = driver;
        for (const FieldSpec& f : plan.fields) {
            std::uint8_t flags = f.nullable ? kVfpFieldNullable : 0;
            if (f.type == 'Q') flags |= kVfpFieldBinary;
            const int length = fixedLength(f.type, plan.kind);
            builder.InsertVfpField(local(f.name.trimmed().toUpper()), f.type,
                                   length ? length : f.length,
                                   hasDecimals(f.type, plan.kind) ? f.decimals : 0, flags);
        }
        builder.Complete();
        // The builder's file is closed once it is complete, so the new table is left closed on
        // disk.
        if (auto opened = builder.ReleaseFile()) opened->xbCloseFile();
        return;
    }
    auto opened = xbCreateDBFEx(
        file, static_cast<char>(plan.kind),
        [&](int index, std::string& name, char& type, int& length, int& decimals) {
            // The engine asks for fields by 1-based index until it gets an empty name. With three
            // fields, index 4 clears the name and ends the list.
            if (index > static_cast<int>(plan.fields.size())) {
                name.clear();
                return true;
            }
            const FieldSpec& f = plan.fields[static_cast<std::size_t>(index - 1)];
            name = local(f.name.trimmed().toUpper());
            type = f.type;
            const int fixed = fixedLength(f.type, plan.kind);
            length = fixed ? fixed : f.length;
            decimals = hasDecimals(f.type, plan.kind) ? f.decimals : 0;
            return true;
        },
        driver);
    // A null result raises the rewrite-failed error before anything is dereferenced.
    if (!opened) xbError(_xbErrRewriteFailed, {file});
    opened->xbCloseFile();
}

std::vector<RepairItem> TableStructure::repair(const QString& path, const QStringList& indexFiles,
                                               bool dryRun) {
    RepairOptions options;
    options.dryRun = dryRun;
    for (const QString& f : indexFiles)
        options.indexFiles.push_back(local(QFileInfo(f).absoluteFilePath()));
    // Values of numbers and dates are the table's bytes, shown in its code page.
    const CodePage* page = nullptr;
    // Opening only learns the code page; if the table will not open, `page` stays null and
    // repairTable still runs, with its values shown undecoded.
    try {
        XBO_dBHandler table(local(path), "", false, true);
        page = &codePageForTable("", table.header().languageDriver());
    } catch (const EXbaseException&) {
    }
    std::vector<RepairItem> items;
    for (const RepairFix& fix : repairTable(local(path), options)) {
        // Only number and date values are decoded through the page; other kinds' strings are taken
        // as they are.
        const bool value = fix.kind == "number" || fix.kind == "date";
        auto text = [&](const std::string& s) {
            return QString::fromStdString(value && page ? page->decode(s) : s);
        };
        items.push_back({QString::fromStdString(fix.kind), fix.recno,
                         QString::fromStdString(fix.field), text(fix.oldValue), text(fix.newValue),
                         fix.mended});
    }
    return items;
}

// Copies each tag's facts from the engine's reading of the index file into the window's type, in
// the engine's order.
std::vector<IndexTagInfo> TableStructure::inventory(const QString& indexFile) {
    std::vector<IndexTagInfo> tags;
    for (const IndexTagFacts& t : readIndexInventory(local(indexFile)))
        tags.push_back({QString::fromStdString(t.name), QString::fromStdString(t.key),
                        QString::fromStdString(t.forExpr), t.unique, t.descending, t.keyType,
                        t.keyLength, t.keys});
    return tags;
}

QStringList TableStructure::codePages() {
    QStringList pages;
    // Of this fixed list, only the pages the engine knows and that map to a language driver are
    // offered, so create can record any page chosen from it.
    for (const char* name :
         {"cp437", "cp850", "cp852", "cp860", "cp861", "cp863", "cp865", "cp866", "cp874", "cp1250",
          "cp1251", "cp1252", "cp1253", "cp1254", "cp1255", "cp1256", "cp1257"}) {
        const CodePage* page = CodePage::find(name);
        if (page && languageDriverForCodePage(page->name()) != 0)
            pages << QString::fromStdString(page->name());
    }
    return pages;
}

}  // namespace voltari::app
