/*
 * Lists the tags of the index files open with a table window's table and lets the user open one
 * more index file. The constructor builds the tree and buttons, then calls fill. openIndex gets a
 * path from askPath when it is set, else from a file dialog, and hands it to the window's
 * openIndex. A failure is reported through inform or a message box, and the list is refilled
 * either way, so it always shows the window's source as it stands after the attempt.
 */
#include "dialogs/indexes_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "services/texts.h"
#include "table/table_window.h"

namespace voltari::app {

IndexesDialog::IndexesDialog(TableWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    const WindowTexts T("frmChild");
    setObjectName(QStringLiteral("frmIndexes"));
    setWindowTitle(T("indexes").arg(QFileInfo(window.DbfPath).fileName()));
    tvTags = new QTreeWidget(this);
    tvTags->setObjectName(QStringLiteral("tvTags"));
    tvTags->setRootIsDecorated(false);
    tvTags->setHeaderLabels({T("colFile"), T("colTag"), T("colKey"), T("colFor")});
    btnOpenIndex = new QPushButton(T("indexOpen"), this);
    btnOpenIndex->setObjectName(QStringLiteral("btnOpenIndex"));
    // The button is disabled while the window's source is read-only.
    btnOpenIndex->setEnabled(!window.source().readOnly());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(btnOpenIndex, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnOpenIndex, &QPushButton::clicked, this, &IndexesDialog::openIndex);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(T("indexTags"), this));
    layout->addWidget(tvTags, 1);
    layout->addWidget(buttons);
    resize(620, 300);
    fill();
}

void IndexesDialog::fill() {
    // Cleared first, so a refill after openIndex does not list every tag twice.
    tvTags->clear();
    for (const TableSource::IndexTag& t : window_.source().indexTags())
        new QTreeWidgetItem(tvTags,
                            {QFileInfo(t.file).fileName(), t.tag, t.expression, t.condition});
    // Columns are sized after all rows are in, so each fits its longest text.
    for (int c = 0; c < tvTags->columnCount(); ++c) tvTags->resizeColumnToContents(c);
}

void IndexesDialog::openIndex() {
    const QString folder = QFileInfo(window_.DbfPath).absolutePath();
    const QString path = askPath
                             ? askPath()
                             : QFileDialog::getOpenFileName(this, QString(), folder,
                                                            Texts::text("frmChild", "indexFilter"));
    // An empty path means the user cancelled; nothing is opened and the list stays as it was.
    if (path.isEmpty()) return;
    // On failure the window leaves its reason in ErrorText, which is shown as it stands.
    if (!window_.openIndex(path)) {
        if (inform)
            inform(window_.ErrorText);
        else
            QMessageBox::critical(this, windowTitle(), window_.ErrorText);
    }
    fill();
}

}  // namespace voltari::app
