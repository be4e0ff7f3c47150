// ImportDialog: File > Import into the active table window: a CSV or JSON Lines file, the
// column each field takes (a column goes to the field of its name, in any letter case, unless
// the user chooses otherwise), and the first rows. It runs the import with a progress dialog
// whose Cancel keeps nothing; a value the table cannot take stops it, and the dialog comes
// back showing that first error with its row and column, the table as it was.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <functional>

#include "table/table_exchange.h"

class QProgressDialog;

namespace voltari::app {

class TableWindow;

class ImportDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ImportDialog(QWidget* parent = nullptr);

    // Fills the dialog from the window, shows it and imports what it says; true when records
    // were imported.
    bool runFor(TableWindow& window);
    // Takes an input file: its format from its suffix, its columns and first rows.
    void setInput(const QString& path);
    // Reads the columns and first rows again (after a change of file, format or delimiter).
    void loadPreview();
    ImportRequest request() const;
    // The mapping's field of an input column ("" not imported).
    QString fieldOf(const QString& column) const;
    void setFieldOf(const QString& column, const QString& field);
    // The error shown under the preview; empty when none.
    QString errorText() const { return lblError->isHidden() ? QString() : lblError->text(); }

    // Replace the modal parts in tests: the dialog's run (gets the filled dialog, returns its
    // result), the message boxes, the file chooser, and each step of the progress dialog
    // (which the hook may cancel).
    std::function<int(ImportDialog&)> answer;
    std::function<void(QMessageBox::Icon, const QString&)> tell;
    std::function<QString()> askOpenPath;
    std::function<void(QProgressDialog&)> progressStep;

    static constexpr int kPreviewRows = 20;

    QLineEdit* edInput = nullptr;
    QComboBox* cbFormat = nullptr;
    QComboBox* cbDelimiter = nullptr;
    QTableWidget* twMapping = nullptr;
    QTableWidget* twPreview = nullptr;
    QLabel* lblError = nullptr;

  private:
    void browse();
    void showError(const QString& text);
    void message(QMessageBox::Icon icon, const QString& text);
    enum class Outcome { Done, Cancelled, Failed };
    Outcome run(TableWindow& window);

    QStringList fields_;
    QString folder_;
};

}  // namespace voltari::app
