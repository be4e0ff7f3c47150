/*
 * Runs the export dialog for a table window. runFor fills the field list, the shown records and a
 * default output path from the window. It then shows the dialog again until the choices pass
 * acceptable() or the user cancels. run turns the choices into an ExportRequest through request()
 * and hands it to TableExchange::exportRows, with a callback that drives a progress dialog and can
 * cancel. acceptable() sets replace_ before run reads it through request(). Test hooks stand in
 * for each modal step.
 */
#include "dialogs/export_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_buttons.h"
#include "exchange/exchange_error.h"
#include "services/busy_cursor.h"
#include "services/texts.h"
#include "storage/globals.h"
#include "table/table_window.h"

namespace voltari::app {
namespace {

// One set of "frmExport" texts, shared by every method in this file.
const WindowTexts T("frmExport");
// The warning message lists at most this many warnings. With 14 warnings it shows 10, then a line
// for the 4 more.
constexpr int kWarningsShown = 10;

struct FormatEntry {
    ExportFormat format;
    const char* text;
};
// Sets the order of the combo items. Each item stores its format as int data, so format() and
// setFormat() find it by value, not by position. formatChanged scans this list for the known
// suffixes.
const FormatEntry kFormats[] = {{ExportFormat::Sqlite, "fmtSqlite"},
                                {ExportFormat::Postgres, "fmtPostgres"},
                                {ExportFormat::Xlsx, "fmtXlsx"},
                                {ExportFormat::Csv, "fmtCsv"},
                                {ExportFormat::JsonLines, "fmtJsonl"}};

}  // namespace

ExportDialog::ExportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(T("Caption"));
    cbFormat = new QComboBox(this);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    for (const FormatEntry& f : kFormats) cbFormat->addItem(T(f.text), static_cast<int>(f.format));
    edOutput = new QLineEdit(this);
    edOutput->setObjectName(QStringLiteral("edOutput"));
    edOutput->setMinimumWidth(360);
    auto* browse = new QPushButton(T("btnBrowse"), this);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    auto* output = new QHBoxLayout;
    output->addWidget(edOutput, 1);
    output->addWidget(browse);
    auto* form = new QFormLayout;
    auto* formatLabel = new QLabel(T("lblFormat"), this);
    formatLabel->setBuddy(cbFormat);
    auto* outputLabel = new QLabel(T("lblOutput"), this);
    outputLabel->setBuddy(edOutput);
    form->addRow(formatLabel, cbFormat);
    form->addRow(outputLabel, output);

    auto* rows = new QGroupBox(T("gbRows"), this);
    rbWhole = new QRadioButton(T("rbWhole"), rows);
    rbWhole->setObjectName(QStringLiteral("rbWhole"));
    // The count is 0 only until runFor puts in the number of shown records.
    rbShown = new QRadioButton(T("rbShown").arg(0), rows);
    rbShown->setObjectName(QStringLiteral("rbShown"));
    cbDeleted = new QCheckBox(T("cbDeleted"), rows);
    cbDeleted->setObjectName(QStringLiteral("cbDeleted"));
    rbWhole->setChecked(true);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->addWidget(rbWhole);
    auto* deleted = new QHBoxLayout;
    deleted->addSpacing(20);
    deleted->addWidget(cbDeleted);
    rowsLayout->addLayout(deleted);
    rowsLayout->addWidget(rbShown);
    // The deleted-records box is enabled only while the whole table is chosen. toggled fires only
    // on a change, so runFor sets the starting state itself.
    connect(rbWhole, &QRadioButton::toggled, cbDeleted, &QWidget::setEnabled);

    auto* fields = new QGroupBox(T("gbFields"), this);
    lvFields = new QListWidget(fields);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    auto* all = new QPushButton(T("btnAll"), fields);
    auto* none = new QPushButton(T("btnNone"), fields);
    // Shared by the All and None buttons: it sets every field item to `state`.
    const auto checkAll = [this](Qt::CheckState state) {
        for (int i = 0; i < lvFields->count(); ++i) lvFields->item(i)->setCheckState(state);
    };
    connect(all, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Checked); });
    connect(none, &QPushButton::clicked, this, [checkAll] { checkAll(Qt::Unchecked); });
    auto* fieldButtons = new QVBoxLayout;
    fieldButtons->addWidget(all);
    fieldButtons->addWidget(none);
    fieldButtons->addStretch();
    auto* fieldsLayout = new QHBoxLayout(fields);
    fieldsLayout->addWidget(lvFields, 1);
    fieldsLayout->addLayout(fieldButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(rows);
    layout->addWidget(fields, 1);
    layout->addWidget(okCancelButtons(*this, T));
    connect(cbFormat, &QComboBox::currentIndexChanged, this, &ExportDialog::formatChanged);
    connect(browse, &QPushButton::clicked, this, &ExportDialog::browse);
    resize(560, 520);
}

ExportFormat ExportDialog::format() const {
    return static_cast<ExportFormat>(cbFormat->currentData().toInt());
}

void ExportDialog::setFormat(ExportFormat format) {
    cbFormat->setCurrentIndex(cbFormat->findData(static_cast<int>(format)));
}

// Changes the suffix only when the current one belongs to one of the listed formats (compared
// case-insensitively). The old suffix is cut off but the dot is kept, and the new format's suffix
// is appended. A path with any other suffix, or none, stays as typed.
void ExportDialog::formatChanged() {
    // A file named for another format takes the new format's suffix.
    const QString path = edOutput->text().trimmed();
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    for (const FormatEntry& f : kFormats) {
        if (info.suffix().compare(TableExchange::suffix(f.format), Qt::CaseInsensitive) != 0)
            continue;
        edOutput->setText(path.left(path.size() - info.suffix().size()) +
                          TableExchange::suffix(format()));
        return;
    }
}

void ExportDialog::browse() {
    QString path;
    // The askSavePath hook replaces the file chooser in tests.
    if (askSavePath) {
        path = askSavePath();
    } else {
        // Starts from the typed path, else from the table's folder that runFor stored in folder_.
        const QString start = edOutput->text().isEmpty() ? folder_ : edOutput->text();
        // The question about replacing a file comes once, from this dialog.
        path = QFileDialog::getSaveFileName(this, windowTitle(), start, cbFormat->currentText(),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    }
    // An empty path from a cancelled chooser leaves the field as it was.
    if (!path.isEmpty()) edOutput->setText(path);
}

void ExportDialog::message(QMessageBox::Icon icon, const QString& text) {
    // With the tell hook set, no box is shown.
    if (tell) {
        tell(icon, text);
        return;
    }
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, parentWidget());
    box.exec();
}

// Fields are numbered from 1 in list order: the third checked item gives 3. Records are filled in
// only for the shown-rows choice, and overwrite is only as true as the last acceptable() left it.
ExportRequest ExportDialog::request() const {
    ExportRequest r;
    r.format = format();
    r.output = QFileInfo(edOutput->text().trimmed()).absoluteFilePath();
    for (int i = 0; i < lvFields->count(); ++i)
        if (lvFields->item(i)->checkState() == Qt::Checked) r.fields.push_back(i + 1);
    r.wholeTable = rbWhole->isChecked();
    r.includeDeleted = cbDeleted->isChecked();
    r.overwrite = replace_;
    if (!r.wholeTable) r.records = shown_;
    return r;
}

bool ExportDialog::acceptable(TableWindow& window) {
    // Cleared first, so a yes given on an earlier pass cannot carry over to a new path.
    replace_ = false;
    const QString path = edOutput->text().trimmed();
    if (path.isEmpty()) {
        message(QMessageBox::Warning, T("noOutput"));
        return false;
    }
    // Builds a request only to count the checked fields. No checked field means nothing can be
    // exported.
    if (request().fields.empty()) {
        message(QMessageBox::Warning, T("noFields"));
        return false;
    }
    const QFileInfo info(path);
    // Refuses a path that TableExchange takes for one of the table's own files.
    if (TableExchange::isTableFile(window.source(), path)) {
        message(QMessageBox::Warning, T("isTable").arg(info.absoluteFilePath()));
        return false;
    }
    // A new file needs no question, and replace_ stays false.
    if (!info.exists()) return true;
    const QString question = T("overwrite").arg(info.absoluteFilePath());
    // Replacing defaults to No: the file goes for good.
    replace_ = askOverwrite ? askOverwrite(question)
                            : QMessageBox::question(parentWidget(), windowTitle(), question,
                                                    QMessageBox::Yes | QMessageBox::No,
                                                    QMessageBox::No) == QMessageBox::Yes;
    return replace_;
}

bool ExportDialog::runFor(TableWindow& window) {
    // What the user typed in the grid is part of what is exported.
    if (!window.postEdit()) return false;
    const QFileInfo table(window.DbfPath);
    folder_ = table.absolutePath();
    // Rebuilt on every run, with every field checked again. Earlier unchecks are not kept.
    lvFields->clear();
    for (const QString& name : TableExchange::fieldNames(window.source())) {
        auto* item = new QListWidgetItem(name, lvFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The window's shown records are captured here, when the dialog opens, and request() uses that
    // list.
    shown_ = window.shownRecords();
    rbShown->setText(T("rbShown").arg(QLocale().toString(static_cast<qlonglong>(shown_.size()))));
    cbDeleted->setEnabled(rbWhole->isChecked());
    // A default name (the table's base name plus the format's suffix, in the table's folder) is
    // set only when the field is empty. A path typed on an earlier run is kept.
    if (edOutput->text().isEmpty())
        edOutput->setText(table.absolutePath() + u'/' + table.completeBaseName() + u'.' +
                          TableExchange::suffix(format()));
    // Cancel ends the export. Choices that fail acceptable() bring the dialog back with what the
    // user entered.
    for (;;) {
        const int result = answer ? answer(*this) : exec();
        if (result != QDialog::Accepted) return false;
        if (acceptable(window)) break;
        // A test's answer is given once; the user gets the dialog back.
        if (answer) return false;
    }
    return run(window);
}

bool ExportDialog::run(TableWindow& window) {
    const ExportRequest r = request();
    QProgressDialog progress(T("exporting").arg(QFileInfo(window.DbfPath).fileName()), T("cancel"),
                             0, 1000, parentWidget());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    // Maps progress onto 0..1000 and never passes 999: done 250 of total 1000 gives 250, and done
    // equal to total gives 999. QProgressDialog resets itself when its value reaches the maximum.
    // A total of 0 gives 0. A false return asks the export to stop.
    const auto step = [&](std::int64_t done, std::int64_t total) {
        const int value =
            total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 1000 / total, 999)) : 0;
        // setValue is called only when the shown value changes.
        if (value != progress.value()) progress.setValue(value);
        if (progressStep) progressStep(progress);
        return !progress.wasCanceled();
    };
    ExportResult result;
    QString failure;
    try {
        // Scoped to the try block, so the busy cursor is gone before any message box appears.
        BusyCursor busy;
        result = TableExchange::exportRows(window.source(), r, step);
    } catch (const TableSource::Cancelled&) {
        return false;
    } catch (const EXbaseException& e) {
        failure = QString::fromStdString(e.message());
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // The progress dialog is closed before the result message is shown.
    progress.reset();
    if (!failure.isEmpty()) {
        message(QMessageBox::Critical, T("failed").arg(failure));
        return false;
    }
    const QString count = QLocale().toString(static_cast<qlonglong>(result.rows));
    if (result.warnings.isEmpty()) {
        message(QMessageBox::Information, T("done").arg(count, r.output));
    } else {
        QStringList shownWarnings = result.warnings.mid(0, kWarningsShown);
        if (result.warnings.size() > kWarningsShown)
            shownWarnings << T("moreWarnings").arg(result.warnings.size() - kWarningsShown);
        message(QMessageBox::Warning,
                T("doneWarnings").arg(count, r.output, shownWarnings.join(u'\n')));
    }
    return true;
}

}  // namespace voltari::app
