/*
 * Collects the two key fields of a master-detail level. setTables puts the table names into the
 * labels. setFields fills both lists. After that, each change of the master field runs
 * followMaster, which selects the detail field with the same name, ignoring case, when there is
 * one.
 */
#include "dialogs/master_detail_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "dialogs/dialog_buttons.h"
#include "services/texts.h"

namespace voltari::app {
namespace {

// Kept at namespace scope so that the capture-free label lambda in setTables can reach it.
const WindowTexts T("frmMasterDetailR");

}  // namespace

MasterDetailDialog::MasterDetailDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMasterDetailR"));
    setWindowTitle(T("Caption"));
    cbMaster = new QComboBox(this);
    cbMaster->setObjectName(QStringLiteral("cbMaster"));
    cbDetail = new QComboBox(this);
    cbDetail->setObjectName(QStringLiteral("cbDetail"));
    for (QComboBox* box : {cbMaster, cbDetail}) {
        box->setEditable(false);
        box->setMinimumWidth(200);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    lblMaster_ = new QLabel(this);
    lblMaster_->setBuddy(cbMaster);
    lblDetail_ = new QLabel(this);
    lblDetail_->setBuddy(cbDetail);
    auto* group = new QGroupBox(T("lblRelationship"), this);
    auto* form = new QFormLayout(group);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->addRow(lblMaster_, cbMaster);
    form->addRow(lblDetail_, cbDetail);
    auto* explain = new QLabel(T("lblExplain"), this);
    explain->setWordWrap(true);
    explain->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(group);
    layout->addWidget(explain);
    layout->addStretch();
    layout->addWidget(okCancelButtons(*this, T));
    // Empty names remove the table part of each label, so the labels read well before real names
    // are given.
    setTables(QString(), QString());
    // Connected last. setFields blocks this signal while it refills the master list, then calls
    // followMaster once itself.
    connect(cbMaster, &QComboBox::currentIndexChanged, this, &MasterDetailDialog::followMaster);
}

void MasterDetailDialog::setTables(const QString& master, const QString& detail) {
    auto label = [](const char* key, const QString& table) {
        QString text = T(key);
        // Without a table name the label reads "Master field:".
        return table.isEmpty() ? text.remove(QStringLiteral(" (%1)")) : text.arg(table);
    };
    lblMaster_->setText(label("lblMaster", master));
    lblDetail_->setText(label("lblDetail", detail));
}

void MasterDetailDialog::setFields(const QStringList& master, const QStringList& detail) {
    // The detail list is filled first so that followMaster can search its names; an empty list
    // leaves no selection (index -1).
    cbDetail->clear();
    cbDetail->addItems(detail);
    cbDetail->setCurrentIndex(detail.isEmpty() ? -1 : 0);
    // Signals are blocked so that clearing and refilling the master list does not run followMaster
    // against half-built lists.
    cbMaster->blockSignals(true);
    cbMaster->clear();
    cbMaster->addItems(master);
    cbMaster->setCurrentIndex(master.isEmpty() ? -1 : 0);
    cbMaster->blockSignals(false);
    followMaster();
}

void MasterDetailDialog::followMaster() {
    // Key fields mostly carry one name in both tables (CUSTNO and CUSTNO).
    const int match = cbDetail->findText(cbMaster->currentText(), Qt::MatchFixedString);
    if (match >= 0) cbDetail->setCurrentIndex(match);
}

}  // namespace voltari::app
