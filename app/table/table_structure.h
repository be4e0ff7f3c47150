// TableStructure: the program's way to the engine's whole-table work on a table file: its
// structure (read, previewed and changed through the crash-safe swap), new tables, repair and
// the inventory of an index file. Texts come and go in Unicode; every byte is the engine's.
// Failures are the engine's exceptions with its message texts; work the user stopped raises
// TableSource::Cancelled and has written nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "table/table_source.h"

namespace voltari::app {

// Table kinds as the engine names them.
enum class TableKind : char { DBase3 = '3', DBase4 = '4', FoxPro = 'F', VisualFoxPro = 'V' };

// One field of a structure. `from` names the field of the table it takes its values from
// (empty: a new field); `nullable` only counts in Visual FoxPro tables.
struct FieldSpec {
    QString name;
    char type = 'C';
    int length = 10;
    int decimals = 0;
    bool nullable = false;
    QString from;
    bool operator==(const FieldSpec&) const = default;
};

struct StructureOptions {
    bool truncate = false;            // texts cut and decimals rounded to fit
    bool blankUnconvertible = false;  // overflowing or unconvertible values blanked
    bool replaceUnmappable = false;   // characters the new code page lacks become "?"
    bool renameInKeys = false;        // a renamed field renamed in index keys and conditions
};

struct StructurePlan {
    std::vector<FieldSpec> fields;
    TableKind kind = TableKind::DBase3;
    QString codePage;  // empty: none named (a new table) or unchanged (a change)
    StructureOptions options;
};

// A value that would not carry over unchanged.
struct ValueLoss {
    std::int64_t record = 0;
    QString field;
    QString kind;  // cut, rounded, overflow, unconvertible, unmappable
    QString oldValue;
    QString newValue;
};

// A fix repair found (and made, unless a dry run).
struct RepairItem {
    QString kind;
    std::int64_t record = 0;
    QString field;
    QString oldValue;
    QString newValue;
    bool mended = true;
};

struct IndexTagInfo {
    QString name;
    QString key;
    QString forExpr;
    bool unique = false;
    bool descending = false;
    char keyType = 'C';
    int keyLength = 0;
    std::int64_t keys = 0;
};

class TableStructure {
  public:
    // The table's fields (each from itself), its kind and the code page its texts are in.
    struct Current {
        std::vector<FieldSpec> fields;
        TableKind kind = TableKind::DBase3;
        QString codePage;
    };
    static Current read(const QString& path);

    // Every value the plan would change, nothing written. `indexFiles` are opened with the
    // table so that their tags are checked against the new fields.
    static std::vector<ValueLoss> preview(const QString& path, const QStringList& indexFiles,
                                          const StructurePlan& plan, const Progress& progress);
    // Changes the table (it must be closed everywhere else): the first loss the options do not
    // allow raises; else the values changed.
    static std::vector<ValueLoss> change(const QString& path, const QStringList& indexFiles,
                                         const StructurePlan& plan, const Progress& progress);
    // Whether the options allow a loss of that kind.
    static bool allowed(const QString& lossKind, const StructureOptions& options);

    // A new, empty table of the plan's kind, code page and fields (an existing file is an
    // error: the caller asks before replacing one and removes it).
    static void create(const QString& path, const StructurePlan& plan);
    // Why the fields cannot make a table of that kind; empty when they can.
    static QString fieldProblem(const std::vector<FieldSpec>& fields, TableKind kind);

    // Repair of the table file; with `dryRun` only what it would do. The original is kept
    // as "<file>.bak".
    static std::vector<RepairItem> repair(const QString& path, const QStringList& indexFiles,
                                          bool dryRun);

    static std::vector<IndexTagInfo> inventory(const QString& indexFile);

    // The code pages a table can be marked with (each has a language driver).
    static QStringList codePages();
    // The types of a kind, in the order they are offered.
    static QString types(TableKind kind);
    // A type's fixed length in a kind; 0 when the user chooses it.
    static int fixedLength(char type, TableKind kind);
    // Whether a type takes decimals.
    static bool hasDecimals(char type, TableKind kind);
};

}  // namespace voltari::app
