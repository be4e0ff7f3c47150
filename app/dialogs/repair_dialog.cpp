/*
 * Builds the repair report from a list of RepairItem entries, one read-only row each in a
 * six-column model. The record cell is left blank for record 0, and the last cell says whether the
 * fix will be mended. canRepair_ turns true as soon as any item is mended. That flag decides
 * whether a question about writing is shown and whether the dialog offers a Repair button that
 * accepts or only a Close button that rejects.
 */
#include "dialogs/repair_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QVBoxLayout>

#include "dialogs/item_cells.h"
#include "services/texts.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmRepair");

}  // namespace

// The text key is "fix_" plus the kind with each '-' made '_', so "record-count" looks up
// "fix_record_count". When the lookup gives back the key unchanged, there is no text for it and
// the raw kind is shown instead.
QString RepairDialog::kindText(const QString& kind) {
    const QByteArray key = "fix_" + kind.toLatin1().replace('-', '_');
    const QString text = Texts::text("frmRepair", key.constData());
    return text == QString::fromLatin1(key) ? kind : text;
}

RepairDialog::RepairDialog(const QString& tablePath, const std::vector<RepairItem>& fixes,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmRepair"));
    const QString name = QFileInfo(tablePath).fileName();
    setWindowTitle(T("Caption").arg(name));
    fixes_.setHorizontalHeaderLabels(
        {T("colWhat"), T("colRecord"), T("colField"), T("colOld"), T("colNew"), T("colAction")});
    const QLocale locale;
    for (const RepairItem& f : fixes) {
        // Once set by a mended item, the flag stays true for the rest of the list.
        canRepair_ = canRepair_ || f.mended;
        fixes_.appendRow(
            {readOnlyCell(kindText(f.kind)),
             readOnlyCell(f.record ? locale.toString(static_cast<qlonglong>(f.record)) : QString(),
                          true),
             readOnlyCell(f.field), readOnlyCell(f.oldValue), readOnlyCell(f.newValue),
             readOnlyCell(f.mended ? T("willMend") : T("leftAsIs"))});
    }
    auto* view = new QTreeView(this);
    view->setObjectName(QStringLiteral("grFixes"));
    view->setModel(&fixes_);
    view->setRootIsDecorated(false);
    view->setAlternatingRowColors(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* intro = new QLabel(
        fixes.empty() ? T("nothingFound").arg(name) : T("found").arg(name).arg(fixes.size()), this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    intro->setWordWrap(true);
    // Stays empty when the list is empty; the label is then hidden below.
    QString question;
    if (canRepair_)
        question = T("question").arg(name + QStringLiteral(".bak"));
    else if (!fixes.empty())
        question = T("nothingToMend");
    question_ = new QLabel(question, this);
    question_->setVisible(!question.isEmpty());
    question_->setObjectName(QStringLiteral("lblQuestion"));
    question_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    // Only the Repair button has the accept role, so exec() returns accepted only when the user
    // clicked it; Close and Cancel both reject.
    if (canRepair_) {
        btnRepair = buttons->addButton(T("btnRepair"), QDialogButtonBox::AcceptRole);
        btnRepair->setObjectName(QStringLiteral("btnRepair"));
        QPushButton* cancel = buttons->addButton(T("btnCancel"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        // Writing is the user's deliberate choice, not what Enter does.
        cancel->setDefault(true);
    } else {
        QPushButton* close = buttons->addButton(T("btnClose"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("btnClose"));
        close->setDefault(true);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(view, 1);
    layout->addWidget(question_);
    layout->addWidget(buttons);
    resize(760, 420);
}

}  // namespace voltari::app
