#include "dialogs/options_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "services/association.h"
#include "services/settings.h"
#include "services/texts.h"

namespace voltari::app {

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
    const WindowTexts T("frmOptionsSPT");
    setObjectName(QStringLiteral("frmOptionsSPT"));
    setWindowTitle(T("Caption"));
    nbMain = new QListWidget(this);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    auto* group = new QListWidgetItem(T("nbgOptions"), nbMain);
    group->setFlags(Qt::ItemIsEnabled);
    QFont bold = nbMain->font();
    bold.setBold(true);
    group->setFont(bold);
    new QListWidgetItem(QStringLiteral("  ") + T("nbiGeneral"), nbMain);
    new QListWidgetItem(QStringLiteral("  ") + T("nbiFileAssociations"), nbMain);
    nbMain->setFixedWidth(170);

    pages = new QStackedWidget(this);
    auto* general = new QWidget(pages);
    cbLanguage = new QComboBox(general);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->addItems({QStringLiteral("English"), QStringLiteral("Russian")});
    auto* start = new QGroupBox(T("rgStart"), general);
    rgStart[0] = new QRadioButton(T("IDS_1"), start);
    rgStart[1] = new QRadioButton(T("IDS_2"), start);
    rgStart[1]->setChecked(true);  // the design value
    auto* startLayout = new QVBoxLayout(start);
    startLayout->addWidget(rgStart[0]);
    startLayout->addWidget(rgStart[1]);
    cbDontShowSplash = new QCheckBox(T("cbDontShowSplash"), general);
    cbConfirmExit = new QCheckBox(T("cbConfirmExit"), general);
    cbEnterMovesDown = new QCheckBox(T("cbEnterMovesDown"), general);
    cbEnterMovesDown->setObjectName(QStringLiteral("cbEnterMovesDown"));
    cbConfirmDelete = new QCheckBox(T("cbConfirmDelete"), general);
    cbConfirmDelete->setObjectName(QStringLiteral("cbConfirmDelete"));
    auto* language = new QHBoxLayout;
    language->addWidget(new QLabel(T("lblLanguage"), general));
    language->addWidget(cbLanguage, 1);
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addLayout(language);
    generalLayout->addWidget(start);
    generalLayout->addWidget(cbDontShowSplash);
    generalLayout->addWidget(cbConfirmExit);
    generalLayout->addWidget(cbEnterMovesDown);
    generalLayout->addWidget(cbConfirmDelete);
    generalLayout->addStretch();
    auto* files = new QWidget(pages);
    cbDBF = new QCheckBox(QStringLiteral("*.dbf"), files);
    auto* filesLayout = new QVBoxLayout(files);
    auto* prompt = new QLabel(T("lblAssociate"), files);
    prompt->setWordWrap(true);
    filesLayout->addWidget(prompt);
    filesLayout->addWidget(cbDBF);
    filesLayout->addStretch();
    pages->addWidget(general);
    pages->addWidget(files);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(T("btnOk"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    btnApply = buttons->addButton(T("btnApply"), QDialogButtonBox::ApplyRole);
    buttons->addButton(T("btnCancel"), QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::btnOkClick);
    connect(btnApply, &QPushButton::clicked, this, &OptionsDialog::btnApplyClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(nbMain);
    body->addWidget(pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);

    // FormCreate: page 0, the saved values, the dispatcher's language, Apply off.
    pages->setCurrentIndex(0);
    nbMain->setCurrentRow(1);
    connect(nbMain, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 1) pages->setCurrentIndex(row - 1);
    });
    PropertySaver ps(QStringLiteral("Options"));
    const int startItem = ps.load(QStringLiteral("rgStart.ItemIndex"), 1).toInt();
    rgStart[startItem == 0 ? 0 : 1]->setChecked(true);
    cbConfirmExit->setChecked(ps.load(QStringLiteral("cbConfirmExit.Checked"), false).toBool());
    cbDontShowSplash->setChecked(
        ps.load(QStringLiteral("cbDontShowSplash.Checked"), false).toBool());
    cbEnterMovesDown->setChecked(
        ps.load(QStringLiteral("cbEnterMovesDown.Checked"), false).toBool());
    cbConfirmDelete->setChecked(ps.load(QStringLiteral("cbConfirmDelete.Checked"), true).toBool());
    const int lang = cbLanguage->findText(Texts::language());
    cbLanguage->setCurrentIndex(lang < 0 ? 0 : lang);
    btnApply->setEnabled(false);
    connect(cbLanguage, &QComboBox::currentIndexChanged, this, &OptionsDialog::fncApplyEnable);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             rgStart[0], rgStart[1], cbDontShowSplash, cbConfirmExit, cbEnterMovesDown,
             cbConfirmDelete, cbDBF})
        connect(b, &QAbstractButton::toggled, this, &OptionsDialog::fncApplyEnable);
    resize(560, 320);
}

void OptionsDialog::btnApplyClick() {
    btnApply->setEnabled(false);
    apply();
}

void OptionsDialog::btnOkClick() {
    if (btnApply->isEnabled()) apply();
    accept();
}

void OptionsDialog::apply() {
    const WindowTexts T("frmOptionsSPT");
    const QString chosen = cbLanguage->currentText();
    if (chosen != Texts::language()) {
        Texts::setLanguage(chosen);
        Settings::saveLanguage(chosen);
        rgStart[0]->setText(T("IDS_1"));
        rgStart[1]->setText(T("IDS_2"));
        if (inform)
            inform(T("IDS_0"));
        else
            QMessageBox::information(this, windowTitle(), T("IDS_0"));
    }
    PropertySaver ps(QStringLiteral("Options"));
    ps.save(QStringLiteral("rgStart.ItemIndex"), startIndex());
    ps.save(QStringLiteral("cbConfirmExit.Checked"), cbConfirmExit->isChecked());
    ps.save(QStringLiteral("cbDontShowSplash.Checked"), cbDontShowSplash->isChecked());
    ps.save(QStringLiteral("cbEnterMovesDown.Checked"), cbEnterMovesDown->isChecked());
    ps.save(QStringLiteral("cbConfirmDelete.Checked"), cbConfirmDelete->isChecked());
    ps.save(QStringLiteral("cbLanguage.Text"), cbLanguage->currentText());
    if (Settings::onOptionsApplied()) Settings::onOptionsApplied()();
    if (cbDBF->isChecked()) {
        const QString failure = FileAssociation::write(QStringLiteral("dbf"));
        if (!failure.isEmpty()) {
            const QString text = T("associationFailed").arg(failure);
            if (inform)
                inform(text);
            else
                QMessageBox::warning(this, windowTitle(), text);
        }
    }
}

}  // namespace voltari::app
