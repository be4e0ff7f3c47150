#include "dialogs/properties_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/texts.h"
#include "table/table_source.h"

namespace voltari::app {

QString PropertiesDialog::timeText(const QDateTime& when) {
    const QLocale locale;
    if (!when.isValid()) return {};
    if (when.date() < QDate(1, 1, 1)) return locale.toString(when.time(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) return locale.toString(when.date(), QLocale::ShortFormat);
    return locale.toString(when, QLocale::ShortFormat);
}

PropertiesDialog::PropertiesDialog(TableSource& source, QWidget* parent) : QDialog(parent) {
    const WindowTexts T("frmProperties");
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(T("Caption"));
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
    auto* fileBox = new QGroupBox(this);
    auto* fileForm = new QFormLayout(fileBox);
    fileForm->addRow(T("lblFile"),
                     value("lblFileValue", QDir::toNativeSeparators(info.absoluteFilePath())));
    fileForm->addRow(T("lblSize"), value("lblSizeValue", QString::number(info.size())));
    fileForm->addRow(T("lblCreated"), value("lblCreatedValue", timeText(created)));
    fileForm->addRow(T("lblModified"), value("lblModifiedValue", timeText(info.lastModified())));
    auto* tableBox = new QGroupBox(this);
    auto* tableForm = new QFormLayout(tableBox);
    tableForm->addRow(T("lblRecords"),
                      value("lblRecordsValue", QString::number(source.recordCount())));
    tableForm->addRow(T("lblRecordSize"),
                      value("lblRecordSizeValue", QString::number(source.recordSize())));
    tableForm->addRow(T("lblFields"),
                      value("lblFieldsValue", QString::number(source.fields().size())));

    fields_.setHorizontalHeaderLabels({T("colNumber"), T("colName"), T("colType")});
    int n = 0;
    for (const FieldInfo& f : source.fields()) {
        QList<QStandardItem*> row{new QStandardItem(QString::number(++n)),
                                  new QStandardItem(f.name),
                                  new QStandardItem(T(fieldKindTextId(f.kind)))};
        for (QStandardItem* i : row) i->setEditable(false);
        row[0]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        fields_.appendRow(row);
    }
    grid_ = new QTreeView(this);
    grid_->setObjectName(QStringLiteral("grFields"));
    grid_->setModel(&fields_);
    grid_->setRootIsDecorated(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSortingEnabled(false);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->header()->setSectionsMovable(false);
    grid_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->header()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(T("btnClose"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileBox);
    layout->addWidget(tableBox);
    layout->addWidget(grid_, 1);
    layout->addWidget(buttons);
    resize(520, 520);
}

QString PropertiesDialog::valueText(const QString& name) const {
    const auto* l = findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

}  // namespace voltari::app
