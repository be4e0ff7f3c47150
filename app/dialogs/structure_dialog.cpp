/*
 * Runs New Table and Modify Structure over one StructureEditor. In Modify, setCurrent loads
 * current_, which changesTable compares plan() against. shownPlan_ holds the plan whose preview
 * losses are listed in losses_. The editor's changed signal marks that list stale when the shape
 * differs. accept checks a new table's fields only. For a change it rejects when nothing differs,
 * previews an unseen or stale plan and stops if that finds losses, and refuses while the options
 * disallow any listed loss.
 */
#include "dialogs/structure_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>

#include "dialogs/item_cells.h"
#include "services/texts.h"
#include "storage/globals.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmStructure");

// Beyond this many the list says how many more there are: the first ones tell what happens.
constexpr std::size_t kShownLosses = 5000;

// Options are left out, so ticking a checkbox never makes the preview stale; firstRefused checks
// the listed losses against the options instead.
bool sameShape(const StructurePlan& a, const StructurePlan& b) {
    return a.fields == b.fields && a.kind == b.kind && a.codePage == b.codePage;
}

// Same fallback as the repair texts: a missing "loss_" text shows the raw kind.
QString lossText(const QString& kind) {
    const QByteArray key = "loss_" + kind.toLatin1();
    const QString text = Texts::text("frmStructure", key.constData());
    return text == QString::fromLatin1(key) ? kind : text;
}

}  // namespace

// The loss box, its checkboxes and btnPreview exist only in Modify; in NewTable those pointers
// stay null, and plan() reads them only in Modify.
StructureDialog::StructureDialog(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    setObjectName(mode == Mode::NewTable ? QStringLiteral("frmNewTable")
                                         : QStringLiteral("frmStructure"));
    setWindowTitle(mode == Mode::NewTable ? T("CaptionNew") : T("Caption"));
    editor_ = new StructureEditor(TableStructure::codePages(), mode == Mode::NewTable, this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(mode == Mode::NewTable ? T("btnCreate") : T("btnChange"),
                               QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    QPushButton* cancel = buttons->addButton(T("btnCancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StructureDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor_, 3);
    if (mode == Mode::Modify) {
        auto* lossBox = new QGroupBox(T("grpLosses"), this);
        auto* lossLayout = new QVBoxLayout(lossBox);
        losses_.setHorizontalHeaderLabels(
            {T("colRecord"), T("colField"), T("colLoss"), T("colOld"), T("colNew")});
        lossView_ = new QTreeView(lossBox);
        lossView_->setObjectName(QStringLiteral("grLosses"));
        lossView_->setModel(&losses_);
        lossView_->setRootIsDecorated(false);
        lossView_->setAlternatingRowColors(true);
        lossView_->setUniformRowHeights(true);
        lossView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lossView_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        auto option = [lossBox](const char* name) {
            auto* c = new QCheckBox(T(name), lossBox);
            c->setObjectName(QString::fromLatin1(name));
            return c;
        };
        cbTruncate = option("cbTruncate");
        cbBlankUnconvertible = option("cbBlankUnconvertible");
        cbReplaceUnmappable = option("cbReplaceUnmappable");
        cbRenameInKeys = option("cbRenameInKeys");
        btnPreview = new QPushButton(T("btnPreview"), lossBox);
        btnPreview->setObjectName(QStringLiteral("btnPreview"));
        connect(btnPreview, &QPushButton::clicked, this, &StructureDialog::runPreview);
        lossLayout->addWidget(lossView_, 1);
        for (QCheckBox* c : {cbTruncate, cbBlankUnconvertible, cbReplaceUnmappable, cbRenameInKeys})
            lossLayout->addWidget(c);
        lossLayout->addWidget(btnPreview, 0, Qt::AlignLeft);
        layout->addWidget(lossBox, 2);
    }
    layout->addWidget(status_);
    layout->addWidget(buttons);
    // Only the status line changes; previewed_ stays true, and accept compares sameShape again
    // itself before trusting the list.
    connect(editor_, &StructureEditor::changed, this, [this] {
        if (previewed_ && !sameShape(plan(), shownPlan_)) showStatus(T("previewStale"), false);
    });
    // A new table starts as dBase III with one field already added and selected, so the form is
    // ready to fill.
    if (mode == Mode::NewTable) {
        editor_->setKind(TableKind::DBase3);
        editor_->setCurrentRow(editor_->model().addField(-1));
    }
    resize(780, mode == Mode::NewTable ? 460 : 640);
}

// previewed_ is cleared so a list built for an earlier structure is never taken as seen.
void StructureDialog::setCurrent(const TableStructure::Current& current, const QString& tableName) {
    current_ = current;
    setWindowTitle(T("CaptionOf").arg(tableName));
    editor_->setKind(current.kind);
    editor_->model().setFields(current.fields);
    editor_->setCodePage(current.codePage);
    editor_->setCurrentRow(current.fields.empty() ? -1 : 0);
    previewed_ = false;
    showStatus(QString(), false);
}

// Names are trimmed and upper-cased, so " name " becomes "NAME"; options keep their defaults in
// NewTable.
StructurePlan StructureDialog::plan() const {
    StructurePlan p;
    p.fields = editor_->model().fields();
    for (FieldSpec& f : p.fields) f.name = f.name.trimmed().toUpper();
    p.kind = editor_->kind();
    p.codePage = editor_->codePage();
    if (mode_ == Mode::Modify) {
        p.options.truncate = cbTruncate->isChecked();
        p.options.blankUnconvertible = cbBlankUnconvertible->isChecked();
        p.options.replaceUnmappable = cbReplaceUnmappable->isChecked();
        p.options.renameInKeys = cbRenameInKeys->isChecked();
    }
    return p;
}

// Fields are compared by position, so a pure reorder counts as a change; the current names are
// upper-cased but not trimmed before comparing.
bool StructureDialog::changesTable() const {
    const StructurePlan p = plan();
    if (p.kind != current_.kind || p.codePage != current_.codePage) return true;
    if (p.fields.size() != current_.fields.size()) return true;
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        FieldSpec was = current_.fields[i];
        was.name = was.name.toUpper();
        if (!(p.fields[i] == was)) return true;
    }
    return false;
}

// A problem is shown bold in the Highlight role, plain text in WindowText.
void StructureDialog::showStatus(const QString& text, bool problem) {
    status_->setText(text);
    status_->setForegroundRole(problem ? QPalette::Highlight : QPalette::WindowText);
    QFont f = status_->font();
    f.setBold(problem);
    status_->setFont(f);
}

// A field problem returns before anything is cleared, leaving the old list and previewed_ as they
// were.
bool StructureDialog::runPreview() {
    const StructurePlan p = plan();
    const QString problem = TableStructure::fieldProblem(p.fields, p.kind);
    if (!problem.isEmpty()) {
        showStatus(problem, true);
        return false;
    }
    // The list and previewed_ are cleared before the engine runs, so a thrown refusal or cancel
    // leaves no list that could pass as seen; a null previewer counts as finding nothing.
    losses_.removeRows(0, losses_.rowCount());
    previewed_ = false;
    try {
        shown_ = previewer ? previewer(p) : std::vector<ValueLoss>{};
    } catch (const EXbaseException& e) {
        showStatus(QString::fromStdString(e.message()), true);
        return false;
    } catch (const TableSource::Cancelled&) {
        showStatus(T("previewCancelled"), false);
        return false;
    }
    previewed_ = true;
    shownPlan_ = p;
    const QLocale locale;
    // n is raised before the test, so exactly kShownLosses rows are listed. With 5003 losses, 5000
    // rows appear and then one row saying 3 more.
    std::size_t n = 0;
    for (const ValueLoss& l : shown_) {
        if (++n > kShownLosses) break;
        losses_.appendRow({readOnlyCell(locale.toString(static_cast<qlonglong>(l.record)), true),
                           readOnlyCell(l.field), readOnlyCell(lossText(l.kind)),
                           readOnlyCell(l.oldValue), readOnlyCell(l.newValue)});
    }
    if (shown_.size() > kShownLosses)
        losses_.appendRow({readOnlyCell(QString()), readOnlyCell(QString()),
                           readOnlyCell(T("moreLosses")
                                            .arg(locale.toString(static_cast<qlonglong>(
                                                shown_.size() - kShownLosses)))),
                           readOnlyCell(QString()), readOnlyCell(QString())});
    // The count is shown highlighted when the current options refuse any listed loss.
    if (shown_.empty())
        showStatus(T("nothingLost"), false);
    else
        showStatus(T("lossesFound").arg(locale.toString(static_cast<qlonglong>(shown_.size()))),
                   firstRefused(p.options) != nullptr);
    return true;
}

// Looks through shown_, the last preview; the returned pointer lives only until runPreview refills
// shown_.
const ValueLoss* StructureDialog::firstRefused(const StructureOptions& options) const {
    for (const ValueLoss& l : shown_)
        if (!TableStructure::allowed(l.kind, options)) return &l;
    return nullptr;
}

void StructureDialog::accept() {
    const StructurePlan p = plan();
    if (mode_ == Mode::NewTable) {
        const QString problem = TableStructure::fieldProblem(p.fields, p.kind);
        if (!problem.isEmpty()) {
            showStatus(problem, true);
            return;
        }
        QDialog::accept();
        return;
    }
    // No change at all closes as rejected, so the caller writes nothing.
    if (!changesTable()) {
        QDialog::reject();
        return;
    }
    // What the user has not seen is shown first; OK then takes it as seen.
    if (!previewed_ || !sameShape(p, shownPlan_)) {
        if (!runPreview()) return;
        // Losses just found are returned to the user to read; the next OK with the same shape
        // skips the preview and goes on to the refusal check.
        if (!shown_.empty()) return;
    }
    // The status names the refused loss's kind, field and record so the user knows which option or
    // value blocks it.
    if (const ValueLoss* refused = firstRefused(p.options)) {
        showStatus(T("lossRefused")
                       .arg(lossText(refused->kind), refused->field,
                            QLocale().toString(static_cast<qlonglong>(refused->record))),
                   true);
        return;
    }
    QDialog::accept();
}

}  // namespace voltari::app
