/*
 * Collects what an import into a table window needs: the input file, its format (CSV or JSON
 * Lines) and delimiter, and the table field each input column fills. A change of file, format or
 * delimiter calls loadPreview, which asks TableExchange for the input's columns and first rows,
 * rebuilds the mapping table with one combo box per column and fills the preview. request gathers
 * the widgets into an ImportRequest. runFor repeats the modal run until an import succeeds, is
 * cancelled or the dialog is rejected, and run performs the import through the window under a
 * progress dialog. When set, the answer, askOpenPath, tell and progressStep hooks replace the
 * interactive parts.
 */
#include "dialogs/import_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_buttons.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

// Every caption in this file is looked up by key in the frmImport section through T.
const WindowTexts T("frmImport");

// The columns the import itself reads: the record number is left out, the deletion mark
// marks the record.
bool ownColumn(const QString& column) {
    // The names are compared ignoring case, so "_RECNO" counts too; request leaves these columns
    // out of the map, and loadPreview shows them with a disabled box.
    return column.compare(QLatin1String("_recno"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("_deleted"), Qt::CaseInsensitive) == 0;
}

}  // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImport"));
    // The caption's placeholder takes the table's file name in runFor and stays empty until then.
    setWindowTitle(T("Caption").arg(QString()));
    edInput = new QLineEdit(this);
    edInput->setObjectName(QStringLiteral("edInput"));
    edInput->setMinimumWidth(360);
    auto* browse = new QPushButton(T("btnBrowse"), this);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    auto* input = new QHBoxLayout;
    input->addWidget(edInput, 1);
    input->addWidget(browse);
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    cbFormat->addItem(T("fmtCsv"), static_cast<int>(ImportFormat::Csv));
    cbFormat->addItem(T("fmtJsonl"), static_cast<int>(ImportFormat::JsonLines));
    cbDelimiter = new QComboBox(this);
    cbDelimiter->setObjectName(QStringLiteral("cbDelimiter"));
    cbDelimiter->addItem(T("delimComma"), QStringLiteral(","));
    cbDelimiter->addItem(T("delimSemicolon"), QStringLiteral(";"));
    // Each item stores its delimiter character as data; request takes its first character.
    cbDelimiter->addItem(T("delimTab"), QStringLiteral("\t"));
    auto* kind = new QHBoxLayout;
    kind->addWidget(cbFormat);
    auto* delimiterLabel = new QLabel(T("lblDelimiter"), this);
    delimiterLabel->setBuddy(cbDelimiter);
    kind->addSpacing(12);
    kind->addWidget(delimiterLabel);
    kind->addWidget(cbDelimiter);
    kind->addStretch();
    auto* form = new QFormLayout;
    auto* inputLabel = new QLabel(T("lblInput"), this);
    inputLabel->setBuddy(edInput);
    auto* formatLabel = new QLabel(T("lblFormat"), this);
    formatLabel->setBuddy(cbFormat);
    form->addRow(inputLabel, input);
    form->addRow(formatLabel, kind);

    auto* mapping = new QGroupBox(T("gbMapping"), this);
    // Column 0 holds the input column's name, column 1 a combo box of table fields that
    // loadPreview puts in each row.
    twMapping = new QTableWidget(0, 2, mapping);
    twMapping->setObjectName(QStringLiteral("twMapping"));
    twMapping->setHorizontalHeaderLabels({T("colColumn"), T("colField")});
    twMapping->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    twMapping->verticalHeader()->hide();
    twMapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* mappingLayout = new QVBoxLayout(mapping);
    mappingLayout->addWidget(twMapping);

    auto* preview = new QGroupBox(T("gbPreview"), this);
    twPreview = new QTableWidget(preview);
    twPreview->setObjectName(QStringLiteral("twPreview"));
    twPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lblError = new QLabel(preview);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblError->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Stays hidden until showError is given a non-empty text.
    lblError->hide();
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(twPreview);
    previewLayout->addWidget(lblError);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* middle = new QHBoxLayout;
    middle->addWidget(mapping, 2);
    middle->addWidget(preview, 3);
    layout->addLayout(middle, 1);
    layout->addWidget(okCancelButtons(*this, T));
    connect(browse, &QPushButton::clicked, this, &ImportDialog::browse);
    connect(edInput, &QLineEdit::editingFinished, this, &ImportDialog::loadPreview);
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] {
        // The delimiter applies only to CSV, so it is disabled for JSON Lines; the preview is then
        // reloaded because the columns may differ.
        cbDelimiter->setEnabled(cbFormat->currentData().toInt() ==
                                static_cast<int>(ImportFormat::Csv));
        loadPreview();
    });
    connect(cbDelimiter, &QComboBox::currentIndexChanged, this, &ImportDialog::loadPreview);
    resize(860, 520);
}

void ImportDialog::browse() {
    const QString path =
        askOpenPath ? askOpenPath()
                    : QFileDialog::getOpenFileName(this, windowTitle(), folder_, T("odFilter"));
    if (!path.isEmpty()) setInput(path);
}

void ImportDialog::setInput(const QString& path) {
    edInput->setText(path);
    // The format follows the suffix: .jsonl or .json, in any case, picks JSON Lines and anything
    // else CSV, so "data.TXT" is read as CSV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const ImportFormat format = suffix == QLatin1String("jsonl") || suffix == QLatin1String("json")
                                    ? ImportFormat::JsonLines
                                    : ImportFormat::Csv;
    // Blocked so the index change does not run the format handler and load the preview twice; the
    // two lines after it do that handler's work.
    const QSignalBlocker block(cbFormat);
    cbFormat->setCurrentIndex(cbFormat->findData(static_cast<int>(format)));
    cbDelimiter->setEnabled(format == ImportFormat::Csv);
    loadPreview();
}

void ImportDialog::showError(const QString& text) {
    lblError->setText(text);
    // An empty text hides the label, which is how loadPreview clears an earlier error.
    lblError->setVisible(!text.isEmpty());
}

void ImportDialog::message(QMessageBox::Icon icon, const QString& text) {
    if (tell) {
        tell(icon, text);
        return;
    }
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, parentWidget());
    box.exec();
}

QString ImportDialog::fieldOf(const QString& column) const {
    for (int row = 0; row < twMapping->rowCount(); ++row) {
        // Rows are matched by exact, case-sensitive column text, and the first match gives the
        // answer.
        if (twMapping->item(row, 0)->text() != column) continue;
        auto* box = qobject_cast<QComboBox*>(twMapping->cellWidget(row, 1));
        // A row without a box gives an empty name, the same as "not imported".
        return box ? box->currentData().toString() : QString();
    }
    return {};
}

void ImportDialog::setFieldOf(const QString& column, const QString& field) {
    for (int row = 0; row < twMapping->rowCount(); ++row) {
        if (twMapping->item(row, 0)->text() != column) continue;
        auto* box = qobject_cast<QComboBox*>(twMapping->cellWidget(row, 1));
        // Disabled boxes are left alone; a field the box lacks makes findData return -1, which max
        // turns into index 0, "not imported".
        if (box && box->isEnabled()) box->setCurrentIndex(std::max(0, box->findData(field)));
    }
}

void ImportDialog::loadPreview() {
    // The user's choices stay for the columns that are still there.
    QHash<QString, QString> chosen;
    // The choices are read before the rows are cleared and are keyed by column name.
    for (int row = 0; row < twMapping->rowCount(); ++row)
        chosen.insert(twMapping->item(row, 0)->text(), fieldOf(twMapping->item(row, 0)->text()));
    twMapping->setRowCount(0);
    twPreview->clear();
    twPreview->setRowCount(0);
    twPreview->setColumnCount(0);
    showError({});
    // A blank path leaves both tables empty and shows no error.
    if (edInput->text().trimmed().isEmpty()) return;
    ImportPreview p;
    try {
        ImportRequest r = request();
        // The preview is asked for without any column mapping.
        r.map.clear();
        p = TableExchange::preview(r, kPreviewRows);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
        return;
    }
    twMapping->setRowCount(static_cast<int>(p.columns.size()));
    for (int row = 0; row < p.columns.size(); ++row) {
        const QString& column = p.columns[row];
        twMapping->setItem(row, 0, new QTableWidgetItem(column));
        auto* box = new QComboBox(twMapping);
        if (ownColumn(column)) {
            // _deleted shows as the deletion mark and _recno as not imported; both boxes are
            // locked.
            box->addItem(column.compare(QLatin1String("_deleted"), Qt::CaseInsensitive) == 0
                             ? T("deletionMark")
                             : T("notImported"),
                         QString());
            box->setEnabled(false);
        } else {
            box->addItem(T("notImported"), QString());
            for (const QString& f : fields_) box->addItem(f, f);
            int at = 0;
            // A column seen before gets its earlier field back, or "not imported" if that field is
            // gone; a new column takes a field whose name matches ignoring case, e.g. "NAME" picks
            // "Name" at index i + 1, because item 0 is "not imported", and the last match wins.
            if (chosen.contains(column)) {
                at = std::max(0, box->findData(chosen.value(column)));
            } else {
                for (int i = 0; i < fields_.size(); ++i)
                    if (fields_[i].compare(column, Qt::CaseInsensitive) == 0) at = i + 1;
            }
            box->setCurrentIndex(at);
        }
        twMapping->setCellWidget(row, 1, box);
    }
    twPreview->setColumnCount(static_cast<int>(p.columns.size()));
    twPreview->setHorizontalHeaderLabels(p.columns);
    twPreview->setRowCount(static_cast<int>(p.rows.size()));
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        for (int c = 0; c < p.columns.size(); ++c) {
            auto* item = new QTableWidgetItem(p.rows[r][c]);
            // A cell the input row does not have is shaded in the window colour, so it stands
            // apart from an empty value.
            if (!p.present[r][static_cast<std::size_t>(c)]) item->setBackground(palette().window());
            twPreview->setItem(static_cast<int>(r), c, item);
        }
    twPreview->resizeColumnsToContents();
}

ImportRequest ImportDialog::request() const {
    ImportRequest r;
    // A relative path is made absolute from the current working directory.
    r.input = QFileInfo(edInput->text().trimmed()).absoluteFilePath();
    r.format = static_cast<ImportFormat>(cbFormat->currentData().toInt());
    r.delimiter = cbDelimiter->currentData().toString().at(0).toLatin1();
    for (int row = 0; row < twMapping->rowCount(); ++row) {
        const QString column = twMapping->item(row, 0)->text();
        // Columns mapped to nothing still go in, with an empty field name.
        if (!ownColumn(column)) r.map.emplace_back(column, fieldOf(column));
    }
    return r;
}

bool ImportDialog::runFor(TableWindow& window) {
    const QFileInfo table(window.DbfPath);
    setWindowTitle(T("Caption").arg(table.fileName()));
    folder_ = table.absolutePath();
    fields_ = TableExchange::fieldNames(window.source());
    // A path kept from an earlier use is previewed again so the boxes list this table's fields.
    if (!edInput->text().isEmpty()) loadPreview();
    for (;;) {
        const int result = answer ? answer(*this) : exec();
        if (result != QDialog::Accepted) return false;
        QString problem;
        if (edInput->text().trimmed().isEmpty()) {
            problem = T("noInput");
        } else {
            const ImportRequest r = request();
            // Refused only when columns are mapped and every one maps to nothing; an empty map
            // goes on to run.
            if (!r.map.empty() && std::all_of(r.map.begin(), r.map.end(),
                                              [](const auto& m) { return m.second.isEmpty(); }))
                problem = T("nothingMapped");
        }
        // A refusal counts as Failed, so the loop shows the dialog again with the error under the
        // preview.
        Outcome outcome = Outcome::Failed;
        if (problem.isEmpty()) {
            outcome = run(window);
        } else {
            showError(problem);
        }
        // With a test's answer, any outcome other than Done or Cancelled ends the loop with false,
        // since that answer is given once.
        if (outcome == Outcome::Done) return true;
        if (outcome == Outcome::Cancelled) return false;
        // The dialog comes back with the error under the preview; a test's answer is given
        // once.
        if (answer) return false;
    }
}

ImportDialog::Outcome ImportDialog::run(TableWindow& window) {
    const QString name = QFileInfo(edInput->text()).fileName();
    // The range 0..0 makes the bar a busy indicator for the checking pass; it appears only after
    // 500 ms.
    QProgressDialog progress(T("checking").arg(name), T("cancel"), 0, 0, parentWidget());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    bool cancelled = false;
    const auto step = [&](int pass, std::int64_t rows, std::int64_t total) {
        // The first pass-2 call switches the label to appending and the bar to a 0..1000 scale.
        if (pass == 2 && progress.maximum() == 0) {
            progress.setLabelText(T("appending").arg(name));
            progress.setRange(0, 1000);
        }
        // Progress is in thousandths: 250 rows of 1000 give 250. It is capped at 999 so the bar
        // stays below its maximum while rows remain; pass 1 and a zero total give 0.
        const int value = pass == 2 && total > 0
                              ? static_cast<int>(std::min<std::int64_t>(rows * 1000 / total, 999))
                              : 0;
        progress.setValue(value);
        if (progressStep) progressStep(progress);
        // Returning false asks importRows to stop; the flag is kept for after the call.
        cancelled = progress.wasCanceled();
        return !cancelled;
    };
    std::int64_t added = 0;
    QString failure;
    try {
        added = window.importRows(request(), step);
    } catch (const EXbaseException& e) {
        failure = QString::fromStdString(e.message());
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // The progress dialog is closed before any message is shown.
    progress.reset();
    // A cancel is reported as cancelled even if importRows also threw.
    if (cancelled) {
        message(QMessageBox::Information, T("cancelled"));
        return Outcome::Cancelled;
    }
    if (!failure.isEmpty()) {
        showError(T("error").arg(failure));
        return Outcome::Failed;
    }
    // The count is formatted in the current locale, e.g. 12345 as "12,345" in English.
    message(QMessageBox::Information,
            T("done").arg(QLocale().toString(static_cast<qlonglong>(added))));
    return Outcome::Done;
}

}  // namespace voltari::app
