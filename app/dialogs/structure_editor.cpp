/*
 * Edits a field list: kind and code page combos above a table view over FieldListModel, with a
 * form for the current field and add, remove and move buttons beside it. Data flows both ways.
 * showCurrent copies the current row into the form with filling_ set, and takeForm writes the form
 * back to the model on each form edit but ignores signals while filling_ is set. A kind change
 * updates the model's kind, refills the type list and reshows the row. Every edit, kind or code
 * page change, add, remove and move emits changed.
 */
#include "dialogs/structure_editor.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "services/texts.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmStructure");

}  // namespace

StructureEditor::StructureEditor(const QStringList& pages, bool noPage, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("StructureEditor"));
    cbKind = new QComboBox(this);
    cbKind->setObjectName(QStringLiteral("cbKind"));
    // Each kind is stored as int item data; kind() reads it back from the current item.
    const std::pair<TableKind, const char*> kinds[] = {{TableKind::DBase3, "kindDBase3"},
                                                       {TableKind::DBase4, "kindDBase4"},
                                                       {TableKind::FoxPro, "kindFoxPro"},
                                                       {TableKind::VisualFoxPro, "kindVfp"}};
    for (const auto& [kind, key] : kinds) cbKind->addItem(T(key), static_cast<int>(kind));
    cbCodePage = new QComboBox(this);
    cbCodePage->setObjectName(QStringLiteral("cbCodePage"));
    // That first item's data is an empty string, which codePage() then returns.
    if (noPage) cbCodePage->addItem(T("noCodePage"), QString());
    for (const QString& page : pages) cbCodePage->addItem(page, page);

    grFields = new QTableView(this);
    grFields->setObjectName(QStringLiteral("grFields"));
    grFields->setModel(&model_);
    grFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    grFields->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; every change goes through the form and takeForm.
    grFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grFields->setAlternatingRowColors(true);
    grFields->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grFields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grFields->horizontalHeader()->setStretchLastSection(false);
    grFields->horizontalHeader()->setSectionResizeMode(FieldListModel::ColType,
                                                       QHeaderView::Stretch);

    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    // The validator wants a letter or underscore first and then at most nine letters, digits or
    // underscores; lower case is accepted here and upper-cased in takeForm.
    edName->setMaxLength(10);
    edName->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z_][A-Za-z0-9_]{0,9}")), edName));
    cbType = new QComboBox(this);
    cbType->setObjectName(QStringLiteral("cbType"));
    spWidth = new QSpinBox(this);
    spWidth->setObjectName(QStringLiteral("spWidth"));
    // Width runs from 1 to 65535 and decimals from 0 to 18; rules per type come from
    // TableStructure, not from these ranges.
    spWidth->setRange(1, 65535);
    spDecimals = new QSpinBox(this);
    spDecimals->setObjectName(QStringLiteral("spDecimals"));
    spDecimals->setRange(0, 18);
    cbNullable = new QCheckBox(T("cbNullable"), this);
    cbNullable->setObjectName(QStringLiteral("cbNullable"));

    auto button = [this](const char* name) {
        auto* b = new QPushButton(T(name), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnAdd = button("btnAdd");
    btnRemove = button("btnRemove");
    btnUp = button("btnUp");
    btnDown = button("btnDown");

    auto* top = new QFormLayout;
    top->addRow(T("lblKind"), cbKind);
    top->addRow(T("lblCodePage"), cbCodePage);

    auto* fieldBox = new QGroupBox(T("grpField"), this);
    auto* form = new QFormLayout(fieldBox);
    form->addRow(T("lblName"), edName);
    form->addRow(T("lblType"), cbType);
    form->addRow(T("lblWidth"), spWidth);
    form->addRow(T("lblDecimals"), spDecimals);
    form->addRow(QString(), cbNullable);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnAdd, btnRemove, btnUp, btnDown}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* side = new QVBoxLayout;
    side->addWidget(fieldBox);
    side->addLayout(buttons);
    auto* middle = new QHBoxLayout;
    middle->addWidget(grFields, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(middle, 1);

    fillTypes();
    connect(cbKind, &QComboBox::currentIndexChanged, this, [this] {
        model_.setKind(kind());
        fillTypes();
        showCurrent();
        Q_EMIT changed();
    });
    connect(cbCodePage, &QComboBox::currentIndexChanged, this, &StructureEditor::changed);
    connect(grFields->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StructureEditor::showCurrent);
    connect(&model_, &QAbstractItemModel::modelReset, this, &StructureEditor::showCurrent);
    connect(edName, &QLineEdit::textChanged, this, &StructureEditor::takeForm);
    connect(cbType, &QComboBox::currentIndexChanged, this, &StructureEditor::takeForm);
    connect(spWidth, &QSpinBox::valueChanged, this, &StructureEditor::takeForm);
    connect(spDecimals, &QSpinBox::valueChanged, this, &StructureEditor::takeForm);
    connect(cbNullable, &QCheckBox::toggled, this, &StructureEditor::takeForm);
    // addField returns the row it created, which becomes current so the form shows it with the
    // name selected for typing.
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        setCurrentRow(model_.addField(currentRow()));
        edName->setFocus();
        edName->selectAll();
        Q_EMIT changed();
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        const int row = currentRow();
        if (row < 0) return;
        model_.removeField(row);
        // Selection stays at the same index or falls back to the last row; removing the only field
        // gives -1, which clears the selection.
        setCurrentRow(std::min(row, model_.rowCount() - 1));
        Q_EMIT changed();
    });
    // moveField returns the row the field ended up in, which is selected so the same field stays
    // current.
    connect(btnUp, &QPushButton::clicked, this, [this] {
        setCurrentRow(model_.moveField(currentRow(), -1));
        Q_EMIT changed();
    });
    connect(btnDown, &QPushButton::clicked, this, [this] {
        setCurrentRow(model_.moveField(currentRow(), 1));
        Q_EMIT changed();
    });
    showCurrent();
}

// filling_ stops the currentIndexChanged signals from clear and addItem from reaching takeForm and
// writing a half-built type into the field.
void StructureEditor::fillTypes() {
    filling_ = true;
    cbType->clear();
    for (const QChar c : TableStructure::types(kind()))
        cbType->addItem(FieldListModel::typeText(c.toLatin1(), kind()), c);
    filling_ = false;
}

void StructureEditor::setKind(TableKind kind) {
    cbKind->setCurrentIndex(cbKind->findData(static_cast<int>(kind)));
    model_.setKind(kind);
    fillTypes();
    showCurrent();
}

TableKind StructureEditor::kind() const {
    return static_cast<TableKind>(static_cast<char>(cbKind->currentData().toInt()));
}

// The page is searched by item data, not by shown text.
void StructureEditor::setCodePage(const QString& page) {
    int at = cbCodePage->findData(page);
    if (at < 0) {
        // A page the table is in stays offered even when no list names it.
        cbCodePage->addItem(page, page);
        at = cbCodePage->count() - 1;
    }
    cbCodePage->setCurrentIndex(at);
}

QString StructureEditor::codePage() const {
    return cbCodePage->currentData().toString();
}

int StructureEditor::currentRow() const {
    const QModelIndex current = grFields->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Any out-of-range row, -1 included, clears the current index. showCurrent is called directly so
// the form refreshes even when the current row does not change.
void StructureEditor::setCurrentRow(int row) {
    if (row < 0 || row >= model_.rowCount()) {
        grFields->setCurrentIndex({});
    } else {
        grFields->setCurrentIndex(model_.index(row, 0));
        grFields->selectRow(row);
    }
    showCurrent();
}

// filling_ keeps the setters below from feeding back through takeForm into the model.
void StructureEditor::showCurrent() {
    const int row = currentRow();
    const bool has = row >= 0;
    filling_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{edName, cbType, spWidth, spDecimals,
                                                      cbNullable, btnRemove})
        w->setEnabled(has);
    btnUp->setEnabled(has && row > 0);
    btnDown->setEnabled(has && row + 1 < model_.rowCount());
    // The nullable box shows only for Visual FoxPro tables.
    cbNullable->setVisible(kind() == TableKind::VisualFoxPro);
    if (has) {
        const FieldSpec& f = model_.field(row);
        // The text is rewritten only when it differs after trimming and upper-casing, so typing
        // "abc" over a stored "ABC" keeps the user's text and cursor.
        if (edName->text().trimmed().toUpper() != f.name) edName->setText(f.name);
        int at = cbType->findData(QChar(QLatin1Char(f.type)));
        if (at < 0) {
            // A type the kind lacks still shows, so that the user sees what to change.
            cbType->addItem(FieldListModel::typeText(f.type, kind()), QChar(QLatin1Char(f.type)));
            at = cbType->count() - 1;
        }
        cbType->setCurrentIndex(at);
        // A nonzero fixed length means the type sets its own width, so the width box is disabled.
        const bool fixed = TableStructure::fixedLength(f.type, kind()) != 0;
        spWidth->setValue(f.length);
        spWidth->setEnabled(!fixed);
        spDecimals->setValue(f.decimals);
        spDecimals->setEnabled(TableStructure::hasDecimals(f.type, kind()));
        cbNullable->setChecked(f.nullable);
    } else {
        edName->clear();
    }
    filling_ = false;
}

void StructureEditor::takeForm() {
    const int row = currentRow();
    // Ignores form signals during showCurrent or fillTypes and when no row is current.
    if (filling_ || row < 0) return;
    FieldSpec f = model_.field(row);
    // Field names are stored in capitals; the list shows them so while the user types.
    f.name = edName->text().trimmed().toUpper();
    const char oldType = f.type;
    f.type = cbType->currentData().toChar().toLatin1();
    f.length = spWidth->value();
    f.decimals = spDecimals->value();
    f.nullable = cbNullable->isChecked();
    // A field turned into a type of free width starts at its usual one.
    if (f.type != oldType && TableStructure::fixedLength(oldType, kind()) &&
        !TableStructure::fixedLength(f.type, kind()))
        f.length = f.type == 'N' || f.type == 'F' ? 10 : 20;
    model_.setField(row, f);
    // After a type change the form is reshown so width and decimal enabling follow the new type.
    if (f.type != oldType) showCurrent();
    Q_EMIT changed();
}

}  // namespace voltari::app
