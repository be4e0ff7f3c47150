/*
 * Builds the button box that the small dialogs share. Its two buttons take their labels from the
 * caller's window texts and close `dialog` through accept() or reject(). The dialog owns the box
 * as its parent.
 */
#include "dialogs/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "services/texts.h"

namespace voltari::app {

QDialogButtonBox* okCancelButtons(QDialog& dialog, const WindowTexts& texts) {
    auto* buttons = new QDialogButtonBox(&dialog);
    // Made the default button, so Enter in the dialog accepts it.
    buttons->addButton(texts("btnOk"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(texts("btnCancel"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

}  // namespace voltari::app
