// StructureDialog (TfrmStructure): New Table and Modify Structure. Both edit a field list in
// a StructureEditor. Modify Structure shows, before anything is written, every value the
// change would cut or lose (the engine's preview, record and field named) and the options
// that allow them; OK is taken only once the list the user saw belongs to the fields as they
// are and the options allow every entry of it.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <functional>

#include "dialogs/structure_editor.h"
#include "table/table_structure.h"

namespace voltari::app {

class StructureDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { NewTable, Modify };
    explicit StructureDialog(Mode mode, QWidget* parent = nullptr);

    // Modify: the table's structure now and its file name for the caption.
    void setCurrent(const TableStructure::Current& current, const QString& tableName);
    // The fields, kind, code page and options as chosen.
    StructurePlan plan() const;
    // Whether the plan changes the table at all (Modify).
    bool changesTable() const;

    // Runs the engine's preview of a plan (the caller shows its progress); raises the engine's
    // message for a plan it refuses.
    std::function<std::vector<ValueLoss>(const StructurePlan&)> previewer;

    // Checks the plan (and, for Modify, what it would lose) before the dialog closes.
    void accept() override;
    // Runs the preview and lists what it finds; false when the engine refused the plan.
    bool runPreview();

    StructureEditor* editor() const { return editor_; }
    const QStandardItemModel& lossList() const { return losses_; }
    QString statusText() const { return status_->text(); }

    QCheckBox* cbTruncate = nullptr;
    QCheckBox* cbBlankUnconvertible = nullptr;
    QCheckBox* cbReplaceUnmappable = nullptr;
    QCheckBox* cbRenameInKeys = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnOk = nullptr;

  private:
    void showStatus(const QString& text, bool problem);
    // The first loss the options do not allow; null when they allow all.
    const ValueLoss* firstRefused(const StructureOptions& options) const;

    Mode mode_;
    StructureEditor* editor_ = nullptr;
    QLabel* status_ = nullptr;
    QTreeView* lossView_ = nullptr;
    QStandardItemModel losses_;
    TableStructure::Current current_;
    // The plan whose losses the list shows, and the losses.
    bool previewed_ = false;
    StructurePlan shownPlan_;
    std::vector<ValueLoss> shown_;
};

}  // namespace voltari::app
