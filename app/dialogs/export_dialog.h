// ExportDialog: File > Export of the active table window: the format, the output file, the
// whole table or the rows the window shows in their order, and the fields. It asks before
// replacing a file, runs the export with a progress dialog whose Cancel leaves no file, and
// says what was written.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <functional>

#include "table/table_exchange.h"

class QProgressDialog;

namespace voltari::app {

class TableWindow;

class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ExportDialog(QWidget* parent = nullptr);

    // Fills the dialog from the window, shows it and exports what it says; true when a file
    // was written.
    bool runFor(TableWindow& window);
    // What the dialog's choices ask for (the records of the shown rows filled by runFor).
    ExportRequest request() const;
    ExportFormat format() const;
    void setFormat(ExportFormat format);

    // Replace the modal parts in tests: the dialog's run (gets the filled dialog, returns its
    // result), the question before a file is replaced, the message boxes, the file chooser,
    // and each step of the progress dialog (which the hook may cancel).
    std::function<int(ExportDialog&)> answer;
    std::function<bool(const QString&)> askOverwrite;
    std::function<void(QMessageBox::Icon, const QString&)> tell;
    std::function<QString()> askSavePath;
    std::function<void(QProgressDialog&)> progressStep;

    QComboBox* cbFormat = nullptr;
    QLineEdit* edOutput = nullptr;
    QRadioButton* rbWhole = nullptr;
    QRadioButton* rbShown = nullptr;
    QCheckBox* cbDeleted = nullptr;
    QListWidget* lvFields = nullptr;

  private:
    void formatChanged();
    void browse();
    void message(QMessageBox::Icon icon, const QString& text);
    // Whether the choices can be exported: a file, a field, not the table's own files, and
    // the user's yes to replacing a file. Says why not.
    bool acceptable(TableWindow& window);
    bool run(TableWindow& window);

    std::vector<std::int32_t> shown_;
    // The user said yes to replacing the output file.
    bool replace_ = false;
    QString folder_;
};

}  // namespace voltari::app
