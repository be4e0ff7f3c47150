/*
 * Builds the About box from the "frmAbout" window texts: the product name in a bold font four
 * points larger than the label's own, the "lblLine" text, and the "IDS_0" text followed by the
 * version text compiled into the program. A single default button closes the dialog through
 * accept().
 */
#include "dialogs/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/texts.h"

namespace voltari::app {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const WindowTexts T("frmAbout");
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(T("Caption"));
    auto* name = new QLabel(QStringLiteral("VOLTARI"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    name->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(new QLabel(T("lblLine"), this));
    layout->addWidget(new QLabel(
        T("IDS_0") + QStringLiteral(" ") + QString::fromLatin1(VOLTARI_VERSION_TEXT), this));
    auto* buttons = new QDialogButtonBox(this);
    // Default button, so Enter closes the box as well.
    buttons->addButton(T("btnOk"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace voltari::app
