/*
 * Builds and reads a chain of datasets: level 0 is a table opened read-only, and each later level
 * is a detail dataset ordered by a CDX tag and linked through its data source to the level above.
 * Each Level owns its dataset, the source the next level links to, and the field names and
 * descriptions worked out once when it is made. addLevel always hangs the new level under the
 * current last one, so the chain is built from the top down. rowsUnder moves every master onto the
 * given records and then walks the level below them, turning each record into display text.
 * Destruction runs from the deepest level up, so no link outlives its master's source.
 */
#include "table/master_detail_chain.h"

#include <QFileInfo>

#include "storage/codepage.h"
#include "table/dataset.h"

namespace voltari::app {

// One link of the chain; names and fields are filled once when the level is made, so later reads
// do not ask the dataset for them again.
struct MasterDetailChain::Level {
    std::unique_ptr<TXbaseDataSet> data;
    TDataSource source;
    QStringList names;
    std::vector<FieldInfo> fields;
    ~Level() {
        // The detail below links to this source; the dataset closes before its source goes.
        if (data) data->Close();
    }
};

namespace {

// Decodes text in the ANSI code page through UTF-16 into a QString; detail cells use it so they
// decode the same way as the main level's cells.
QString fromAnsi(const std::string& text) {
    std::u16string wide;
    ansiCodePage().decodeUtf16(text, wide);
    return QString::fromStdU16String(wide);
}

}  // namespace

// The dataset takes the folder, with a trailing slash, and the file name separately; Open runs
// before returning, so the caller gets either an open dataset or whatever Open raises.
std::unique_ptr<TXbaseDataSet> MasterDetailChain::openTable(const QString& path, bool readOnly) {
    const QFileInfo info(path);
    auto data = std::make_unique<TXbaseDataSet>();
    data->SetReadOnly(readOnly);
    data->SetDatabaseName((info.absolutePath() + u'/').toStdString());
    data->SetTableName(info.fileName().toStdString());
    data->Open();
    return data;
}

QStringList MasterDetailChain::fieldNamesOf(TXbaseDataSet& dataSet) {
    QStringList names;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        names.push_back(QString::fromStdString(dataSet.Fields(i).FieldName()));
    return names;
}

// Maps each field's dataset type to the grid's kind, with any unlisted type shown as String. The
// raw type, width and decimals come from the handler's field descriptors, matched by field number;
// a field whose number falls outside them keeps FieldInfo's defaults.
std::vector<FieldInfo> MasterDetailChain::fieldInfosOf(TXbaseDataSet& dataSet) {
    std::vector<FieldInfo> infos;
    const DBFObject* table = dataSet.Handler();
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const TField& f = dataSet.Fields(i);
        FieldInfo info;
        info.number = f.FieldNo();
        info.name = QString::fromStdString(f.FieldName());
        switch (f.DataType()) {
            case TFieldType::ftDate:
                info.kind = FieldKind::Date;
                break;
            case TFieldType::ftFloat:
                info.kind = FieldKind::Float;
                break;
            case TFieldType::ftSmallint:
                info.kind = FieldKind::SmallInt;
                break;
            case TFieldType::ftInteger:
                info.kind = FieldKind::Integer;
                break;
            case TFieldType::ftLargeint:
                info.kind = FieldKind::LargeInt;
                break;
            case TFieldType::ftBoolean:
                info.kind = FieldKind::Boolean;
                break;
            case TFieldType::ftMemo:
                info.kind = FieldKind::Memo;
                break;
            case TFieldType::ftBlob:
                info.kind = FieldKind::Blob;
                break;
            case TFieldType::ftDateTime:
                info.kind = FieldKind::DateTime;
                break;
            case TFieldType::ftCurrency:
                info.kind = FieldKind::Currency;
                break;
            default:
                info.kind = FieldKind::String;
                break;
        }
        // FieldNo counts from 1, hence the range check and the minus one: field 3 reads descriptor
        // index 2.
        if (table && info.number >= 1 &&
            static_cast<std::size_t>(info.number) <= table->fields().size()) {
            const XBR_DBFField& d = table->fields()[static_cast<std::size_t>(info.number) - 1];
            info.type = d.type;
            info.length = static_cast<int>(d.length);
            info.decimals = d.decimals;
        }
        infos.push_back(info);
    }
    return infos;
}

// The main level has no master link of its own; its source is what the first detail links to.
MasterDetailChain::MasterDetailChain(const QString& mainPath) {
    auto main = std::make_unique<Level>();
    main->data = openTable(mainPath, true);
    main->source.SetDataSet(main->data.get());
    main->names = fieldNamesOf(*main->data);
    main->fields = fieldInfosOf(*main->data);
    levels_.push_back(std::move(main));
}

MasterDetailChain::~MasterDetailChain() {
    // Details first: each one's link points at the source of the level above.
    while (!levels_.empty()) levels_.pop_back();
}

// at() throws std::out_of_range for a level outside 0..levels().
const QStringList& MasterDetailChain::fieldNames(int level) const {
    return levels_.at(static_cast<std::size_t>(level))->names;
}

const std::vector<FieldInfo>& MasterDetailChain::fields(int level) const {
    return levels_.at(static_cast<std::size_t>(level))->fields;
}

void MasterDetailChain::addLevel(std::unique_ptr<TXbaseDataSet> detail, const QString& masterField,
                                 const QString& detailField) {
    // The tag is named after the detail field, and its key expression is that field's name;
    // duplicates are allowed because many detail rows share one master key.
    const std::string key = detailField.toStdString();
    const std::string file = detail->TableName() + ".CDX";
    detail->IndexOn(file, key, key, "", XBsetIndexUnique::Duplicates, XBsetSortStatus::Ascending);
    detail->SetIndexFiles({file});
    detail->SetIndexName(key);
    // The names and descriptions are taken while `detail` still holds the dataset, before it moves
    // into the level.
    auto level = std::make_unique<Level>();
    level->names = fieldNamesOf(*detail);
    level->fields = fieldInfosOf(*detail);
    level->data = std::move(detail);
    level->source.SetDataSet(level->data.get());
    // Links to the source of the level that is currently last; the push_back that follows makes
    // this new level the one the next addLevel links to.
    level->data->SetMasterFields(masterField.toStdString());
    level->data->SetMasterSource(&levels_.back()->source);
    levels_.push_back(std::move(level));
}

// Only the main dataset closes; the details keep their links and follow it.
void MasterDetailChain::closeMain() {
    levels_.front()->data->Close();
}

void MasterDetailChain::openMain() {
    levels_.front()->data->Open();
}

std::vector<MasterDetailChain::Row> MasterDetailChain::rowsUnder(
    std::span<const std::int32_t> path) {
    std::vector<Row> rows;
    // A path needs at least one record and must leave a level below it: with two detail levels
    // (three entries in levels_), paths of one or two records are accepted.
    if (path.empty() || path.size() >= levels_.size()) return rows;
    // Moving each master makes its link set the range of the level below.
    for (std::size_t i = 0; i < path.size(); ++i) {
        TXbaseDataSet& d = *levels_[i]->data;
        d.SetRecNo(path[i]);
        // If the dataset could not reach the record, no rows come back, rather than rows that
        // belong to another master.
        if (d.RecNo() != path[i]) return rows;
    }
    TXbaseDataSet& detail = *levels_[path.size()]->data;
    // The link has already cut the detail to the matching keys, so First..Eof walks only those
    // rows; `record` is the detail's physical record number.
    for (detail.First(); !detail.Eof(); detail.Next()) {
        Row row;
        row.record = static_cast<std::int32_t>(detail.RecNo());
        // One value per field in field order, which lines up with fieldNames of this level; a blob
        // field keeps only its first line, with carriage returns removed.
        for (int i = 0; i < detail.FieldCount(); ++i) {
            const TField& f = detail.Fields(i);
            // The same text as the main level's cells (the table's own form of numbers, dates
            // and logicals), not the dataset's conversions.
            QString text = f.IsBlob() ? fromAnsi(f.AsString()).section(u'\n', 0, 0).remove(u'\r')
                                      : fromAnsi(detail.StringGetN(f.FieldNo()));
            row.values.push_back(text);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace voltari::app
