/*
 * Shows a read-only summary of an open table. File facts (path, size, times, memo file) and table
 * facts from the source (kind, code page, counts, structural index) go into two forms; tabs list
 * the fields and index tags. Everything is built once in the constructor into named labels and two
 * QStandardItemModels, and valueText reads a label back by its object name. The deleted count
 * comes from the caller unless it is negative, in which case it is counted here. Index rows come
 * from each index file's own inventory. Any open tag not covered that way is added from the
 * source's open tags, with the columns only an inventory supplies left blank.
 */
#include "dialogs/properties_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

#include "dialogs/item_cells.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/table_source.h"
#include "table/table_structure.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmProperties");

// Maps the header's version byte to a text key, with every unlisted value going to kindOther, and
// appends the byte as two uppercase hex digits; version 3 gives the kindPlain text followed by "
// (0x03)".
QString kindText(int version) {
    const char* key = nullptr;
    switch (version) {
        case 0x03:
        case 0x04:
            key = "kindPlain";
            break;
        case 0x30:
            key = "kindVisualFox";
            break;
        case 0x83:
            key = "kindDb3Memo";
            break;
        case 0x8B:
            key = "kindDb4Memo";
            break;
        case 0xF5:
            key = "kindFoxMemo";
            break;
        default:
            key = "kindOther";
    }
    return QStringLiteral("%1 (0x%2)")
        .arg(T(key), QString::number(version, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

// Builds a flat, read-only, row-selecting list over a model that the dialog holds as a member. The
// stretch column takes the spare width and every other column fits its contents.
QTreeView* listView(QStandardItemModel& model, QWidget* parent, const char* name, int stretch) {
    auto* view = new QTreeView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(&model);
    view->setRootIsDecorated(false);
    view->setAlternatingRowColors(true);
    view->setUniformRowHeights(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->header()->setSectionsMovable(false);
    // The descriptive column takes the room left; numbers stay beside their names.
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(stretch, QHeaderView::Stretch);
    // No horizontal scroll bar, since the stretch column absorbs the width; the index list turns
    // it back on for its nine columns.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

}  // namespace

// Formats a time in the user's locale. An invalid value gives an empty string, a date before the
// year 1 shows the time only, exact midnight shows the date only, and anything else shows both.
QString PropertiesDialog::timeText(const QDateTime& when) {
    const QLocale locale;
    if (!when.isValid()) return {};
    if (when.date() < QDate(1, 1, 1)) return locale.toString(when.time(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) return locale.toString(when.date(), QLocale::ShortFormat);
    return locale.toString(when, QLocale::ShortFormat);
}

// Under 1024 bytes only the exact count is shown. From 1024 up, a one-decimal size in 1024 steps
// comes first, with the exact count in brackets after it.
QString PropertiesDialog::sizeText(std::int64_t bytes) {
    const QLocale locale;
    const QString exact = T("bytes").arg(locale.toString(static_cast<qlonglong>(bytes)));
    if (bytes < 1024) return exact;
    return QStringLiteral("%1 (%2)").arg(
        locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat), exact);
}

PropertiesDialog::PropertiesDialog(TableSource& source, QWidget* parent, std::int64_t deleted)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(T("Caption"));
    const QLocale locale;
    const QFileInfo info(source.path());
    // The file system may keep no birth time; the status-change time stands in for it.
    QDateTime created = info.birthTime();
    if (!created.isValid()) created = info.metadataChangeTime();
    auto value = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    auto number = [&locale](std::int64_t n) { return locale.toString(static_cast<qlonglong>(n)); };
    // A negative count means the caller did not count the deleted records, so they are counted
    // here.
    if (deleted < 0) {
        // Counted in slices, so that a large table needs no list of all its records.
        deleted = 0;
        std::vector<std::int32_t> found;
        const std::int64_t count = source.recordCount();
        // Counts in slices of 65536 records. For 150000 records the slices start at 1, 65537 and
        // 131073, the last one holding 150000-131073+1 = 18928. found is cleared for each slice,
        // so only its size is used.
        for (std::int64_t first = 1; first <= count; first += 65536) {
            found.clear();
            source.collectDeleted(
                static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(std::min<std::int64_t>(65536, count - first + 1)), found);
            deleted += static_cast<std::int64_t>(found.size());
        }
    }
    const TableSource::Facts facts = source.facts();

    auto* fileBox = new QGroupBox(T("grpFile"), this);
    auto* fileForm = new QFormLayout(fileBox);
    auto* path = value("lblFileValue", QDir::toNativeSeparators(info.absoluteFilePath()));
    path->setWordWrap(true);
    fileForm->addRow(T("lblFile"), path);
    fileForm->addRow(T("lblSize"), value("lblSizeValue", sizeText(info.size())));
    fileForm->addRow(T("lblCreated"), value("lblCreatedValue", timeText(created)));
    fileForm->addRow(T("lblModified"), value("lblModifiedValue", timeText(info.lastModified())));
    fileForm->addRow(
        T("lblMemo"),
        value("lblMemoValue",
              facts.memoFile.isEmpty() ? T("noMemo") : QFileInfo(facts.memoFile).fileName()));

    auto* tableBox = new QGroupBox(T("grpTable"), this);
    auto* tableForm = new QFormLayout(tableBox);
    tableForm->addRow(T("lblKind"), value("lblKindValue", kindText(facts.version)));
    // A code page marked in the header is shown with the language-driver byte as "0x" plus two
    // uppercase hex digits; otherwise the default-code-page text takes the code page alone.
    const QString page =
        facts.codePageMarked
            ? T("codePageMarked")
                  .arg(facts.codePage)
                  .arg(QStringLiteral("0x") + QString::number(facts.languageDriver, 16)
                                                  .toUpper()
                                                  .rightJustified(2, QLatin1Char('0')))
            : T("codePageDefault").arg(facts.codePage);
    tableForm->addRow(T("lblCodePage"), value("lblCodePageValue", page));
    tableForm->addRow(T("lblRecords"), value("lblRecordsValue", number(source.recordCount())));
    tableForm->addRow(T("lblDeleted"), value("lblDeletedValue", number(deleted)));
    tableForm->addRow(T("lblRecordSize"),
                      value("lblRecordSizeValue", T("bytes").arg(number(source.recordSize()))));
    tableForm->addRow(
        T("lblFields"),
        value("lblFieldsValue", number(static_cast<std::int64_t>(source.fields().size()))));
    // The header's claim of a structural index, and the file that answers it.
    QString structural = T("structuralNone");
    // Three cases: no flag shows none; a flag with a found file shows its name; a flag with no
    // file path shows it as missing.
    if (facts.structuralFlagged)
        structural = facts.structuralIndex.isEmpty()
                         ? T("structuralMissing")
                         : T("structuralFile").arg(QFileInfo(facts.structuralIndex).fileName());
    tableForm->addRow(T("lblStructural"), value("lblStructuralValue", structural));
    // Labels are right-aligned and rows never wrap in both forms.
    for (QFormLayout* form : {fileForm, tableForm}) {
        form->setLabelAlignment(Qt::AlignRight);
        form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    }

    fields_.setHorizontalHeaderLabels({T("colNumber"), T("colName"), T("colType"), T("colCode"),
                                       T("colWidth"), T("colDecimals")});
    int n = 0;
    for (const FieldInfo& f : source.fields()) {
        // Numbers count from 1 in the source's field order. The type appears twice, as a
        // translated kind and as its one-letter code.
        fields_.appendRow({readOnlyCell(QString::number(++n), true), readOnlyCell(f.name),
                           readOnlyCell(T(fieldKindTextId(f.kind))),
                           readOnlyCell(QString(QLatin1Char(f.type))),
                           readOnlyCell(QString::number(f.length), true),
                           readOnlyCell(QString::number(f.decimals), true)});
    }
    indexes_.setHorizontalHeaderLabels({T("colIndexFile"), T("colTag"), T("colKey"), T("colFor"),
                                        T("colUnique"), T("colDescending"), T("colKeyType"),
                                        T("colKeyLength"), T("colKeys")});
    // Each open file's tags as the file holds them; what the inventory cannot read (a
    // damaged file, a memory order) keeps what the table's open index tells.
    const std::vector<TableSource::IndexTag> open = source.indexTags();
    // listed[i] marks open tags already shown, so neither fallback nor the final pass adds them
    // twice.
    std::vector<bool> listed(open.size(), false);
    // Adds each unlisted open tag whose file name matches, ignoring case, or every unlisted tag
    // when fileName is empty. compare returns non-zero on a mismatch, so such tags are skipped.
    // The five inventory-only columns stay blank.
    auto fallback = [&](const QString& fileName) {
        for (std::size_t i = 0; i < open.size(); ++i) {
            const TableSource::IndexTag& t = open[i];
            if (listed[i] || (!fileName.isEmpty() &&
                              QFileInfo(t.file).fileName().compare(fileName, Qt::CaseInsensitive)))
                continue;
            listed[i] = true;
            indexes_.appendRow({readOnlyCell(QFileInfo(t.file).fileName()), readOnlyCell(t.tag),
                                readOnlyCell(t.expression), readOnlyCell(t.condition),
                                readOnlyCell({}), readOnlyCell({}), readOnlyCell({}),
                                readOnlyCell({}), readOnlyCell({})});
        }
    };
    for (const QString& file : source.indexFilePaths()) {
        const QString name = QFileInfo(file).fileName();
        std::vector<IndexTagInfo> tags;
        try {
            // inventory reads the index file itself. An EXbaseException hands that file's open
            // tags to fallback instead.
            tags = TableStructure::inventory(file);
        } catch (const EXbaseException&) {
            fallback(name);
            continue;
        }
        // A file read successfully marks all of its open tags as listed, so the final pass does
        // not repeat them.
        for (std::size_t i = 0; i < open.size(); ++i)
            if (QFileInfo(open[i].file).fileName().compare(name, Qt::CaseInsensitive) == 0)
                listed[i] = true;
        for (const IndexTagInfo& t : tags)
            indexes_.appendRow({readOnlyCell(name), readOnlyCell(t.name), readOnlyCell(t.key),
                                readOnlyCell(t.forExpr),
                                readOnlyCell(t.unique ? T("yes") : QString()),
                                readOnlyCell(t.descending ? T("yes") : QString()),
                                readOnlyCell(QString(QLatin1Char(t.keyType))),
                                readOnlyCell(QString::number(t.keyLength), true),
                                readOnlyCell(number(t.keys), true)});
    }
    // An empty name adds every open tag whose file matched nothing above.
    fallback(QString());

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(listView(fields_, tabs, "grFields", 2), T("tabFields"));
    auto* indexPage = new QWidget(tabs);
    auto* indexLayout = new QVBoxLayout(indexPage);
    // With no rows at all, a centred placeholder label takes the place of the list.
    if (indexes_.rowCount() == 0) {
        auto* none = new QLabel(T("noIndexes"), indexPage);
        none->setObjectName(QStringLiteral("lblNoIndexes"));
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        indexLayout->addWidget(none);
    } else {
        indexLayout->setContentsMargins(0, 0, 0, 0);
        indexLayout->addWidget(listView(indexes_, indexPage, "grIndexes", 2));
        // The index list has nine columns, so it gets back the horizontal scroll bar that listView
        // turned off, for when they do not fit.
        indexPage->findChild<QTreeView*>("grIndexes")
            ->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The tab title takes the row count, fallback rows included.
    tabs->addTab(indexPage, T("tabIndexes").arg(indexes_.rowCount()));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(T("btnClose"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(fileBox, 1);
    boxes->addWidget(tableBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addLayout(boxes);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons);
    resize(760, 560);
}

// Finds a value label by its object name, such as "lblRecordsValue"; returns an empty string when
// there is no such label.
QString PropertiesDialog::valueText(const QString& name) const {
    const auto* l = findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

}  // namespace voltari::app
