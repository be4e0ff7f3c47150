/*
 * Builds the go-to dialog's four choices (top, bottom, a grid row, a physical record) with a spin
 * box for each of the last two, and moves a table window to the chosen place. runFor first sets
 * the boxes' limits and values from the window, then runs the dialog modally or through the answer
 * hook, and hands a confirmed choice to apply. rbTopClick enables each spin box only while its
 * radio button is checked; it runs on every toggle, on show and before each run.
 */
#include "dialogs/goto_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/dialog_buttons.h"
#include "services/texts.h"
#include "table/table_window.h"

namespace voltari::app {

GotoDialog::GotoDialog(QWidget* parent) : QDialog(parent) {
    const WindowTexts T("frmGoto");
    setObjectName(QStringLiteral("frmGoto"));
    setWindowTitle(T("Caption"));
    rbTop = new QRadioButton(T("rbTop"), this);
    rbBottom = new QRadioButton(T("rbBottom"), this);
    rbRow = new QRadioButton(T("rbRow"), this);
    rbRecord = new QRadioButton(T("rbRecord"), this);
    rbTop->setChecked(true);
    seRow = new QSpinBox(this);
    seRecord = new QSpinBox(this);
    // Both boxes start with the range 1..1 and the value 1; runFor widens the maximums to the
    // window's counts before each run.
    for (QSpinBox* s : {seRow, seRecord}) {
        s->setMinimum(1);
        s->setMaximum(1);
        s->setValue(1);
        s->setGroupSeparatorShown(true);
    }
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(T("lblGoto"), this), 0, 0, 1, 2);
    grid->addWidget(rbTop, 1, 0);
    grid->addWidget(rbBottom, 2, 0);
    grid->addWidget(rbRow, 3, 0);
    grid->addWidget(seRow, 3, 1);
    grid->addWidget(rbRecord, 4, 0);
    grid->addWidget(seRecord, 4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(okCancelButtons(*this, T));
    for (QRadioButton* b : {rbTop, rbBottom, rbRow, rbRecord})
        connect(b, &QRadioButton::toggled, this, &GotoDialog::rbTopClick);
    rbTopClick();
}

void GotoDialog::rbTopClick() {
    seRow->setEnabled(rbRow->isChecked());
    seRecord->setEnabled(rbRecord->isChecked());
}

void GotoDialog::showEvent(QShowEvent* event) {
    rbTopClick();
    QDialog::showEvent(event);
}

void GotoDialog::runFor(TableWindow& window) {
    window.model()->finishScan();
    // Row numbers count the grid's row list, grouping rows included.
    const int rows = window.grid()->rowCount();
    // An empty table still gets boxes that hold 1, the spin boxes' minimum.
    seRow->setMaximum(std::max(1, rows));
    const int current = window.grid()->currentPosition();
    // currentPosition counts from 0 and is negative when no row is current, while the box counts
    // from 1: position 4 shows 5, and -1 falls back to 1.
    seRow->setValue(current >= 0 ? current + 1 : 1);
    const auto records = window.source().recordCount();
    // The 64-bit record count is clamped to at least 1 before narrowing, so an empty table keeps
    // the range 1..1.
    seRecord->setMaximum(static_cast<int>(std::max<std::int64_t>(1, records)));
    // A record number below 1, such as 0, shows as 1.
    seRecord->setValue(std::max(1, static_cast<int>(window.recNo())));
    rbTopClick();
    const int result = answer ? answer(*this) : exec();
    if (result != QDialog::Accepted) return;
    apply(window);
}

void GotoDialog::apply(TableWindow& window) {
    const int rows = window.grid()->rowCount();
    if (rbTop->isChecked()) {
        window.grid()->focusPosition(0);
    } else if (rbBottom->isChecked()) {
        // The last grid row is rows - 1; on an empty grid this passes -1.
        window.grid()->focusPosition(rows - 1);
    } else if (rbRow->isChecked()) {
        // The box counts from 1 and grid positions from 0, so row 5 focuses position 4.
        window.grid()->focusPosition(seRow->value() - 1);
    } else if (rbRecord->isChecked()) {
        // The record box value goes to setRecNo unshifted, unlike the row box.
        window.setRecNo(seRecord->value());
    }
    // Runs after every branch, including when no button is checked.
    window.refreshStatusBar();
}

}  // namespace voltari::app
