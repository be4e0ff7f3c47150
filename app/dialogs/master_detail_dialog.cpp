#include "dialogs/master_detail_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/dialog_buttons.h"
#include "services/texts.h"

namespace voltari::app {

MasterDetailDialog::MasterDetailDialog(QWidget* parent) : QDialog(parent) {
    const WindowTexts T("frmMasterDetailR");
    setObjectName(QStringLiteral("frmMasterDetailR"));
    setWindowTitle(T("Caption"));
    cbMaster = new QComboBox(this);
    cbDetail = new QComboBox(this);
    for (QComboBox* box : {cbMaster, cbDetail}) {
        box->setEditable(false);
        box->setMinimumWidth(160);
    }
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(cbMaster);
    boxes->addWidget(cbDetail);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(T("lblRelationship"), this));
    layout->addLayout(boxes);
    layout->addWidget(okCancelButtons(*this, T));
}

void MasterDetailDialog::setFields(const QStringList& master, const QStringList& detail) {
    cbMaster->clear();
    cbMaster->addItems(master);
    cbMaster->setCurrentIndex(master.isEmpty() ? -1 : 0);
    cbDetail->clear();
    cbDetail->addItems(detail);
    cbDetail->setCurrentIndex(detail.isEmpty() ? -1 : 0);
}

}  // namespace voltari::app
