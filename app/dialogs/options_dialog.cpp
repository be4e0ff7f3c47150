/*
 * Edits the application options on two pages, chosen from a side list whose first row is a bold,
 * non-selectable heading. The constructor loads saved values through PropertySaver under "Options"
 * and selects the current language. Only then does it connect the controls to fncApplyEnable, so
 * loading does not enable Apply. Apply, or Ok while Apply is enabled, runs apply. apply switches
 * the language if it changed, saves every value, calls the settings' applied hook when one is set
 * and, if the .dbf box is ticked, writes the file association. Texts come from retranslate, which
 * the constructor calls and a LanguageChange event repeats.
 */
#include "dialogs/options_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "main/application.h"
#include "services/association.h"
#include "services/settings.h"
#include "services/texts.h"

namespace voltari::app {

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptionsSPT"));
    nbMain = new QListWidget(this);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    auto* group = new QListWidgetItem(nbMain);
    // Enabled but not selectable, so the heading cannot be selected; rows 1 and 2 name the pages.
    group->setFlags(Qt::ItemIsEnabled);
    QFont bold = nbMain->font();
    bold.setBold(true);
    group->setFont(bold);
    new QListWidgetItem(nbMain);
    new QListWidgetItem(nbMain);
    nbMain->setFixedWidth(170);

    pages = new QStackedWidget(this);
    auto* general = new QWidget(pages);
    cbLanguage = new QComboBox(general);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    // Each language by its own name, as a speaker of it looks for it.
    cbLanguage->addItem(QStringLiteral("English"), QStringLiteral("English"));
    // The item data is the language name that Texts and Settings use; the shown text is the
    // language's own name.
    cbLanguage->addItem(QStringLiteral("Русский"), QStringLiteral("Russian"));
    auto* start = new QGroupBox(general);
    start_ = start;
    rgStart[0] = new QRadioButton(start);
    rgStart[1] = new QRadioButton(start);
    rgStart[1]->setChecked(true);  // the design value
    auto* startLayout = new QVBoxLayout(start);
    startLayout->addWidget(rgStart[0]);
    startLayout->addWidget(rgStart[1]);
    cbDontShowSplash = new QCheckBox(general);
    cbConfirmExit = new QCheckBox(general);
    cbEnterMovesDown = new QCheckBox(general);
    cbEnterMovesDown->setObjectName(QStringLiteral("cbEnterMovesDown"));
    cbConfirmDelete = new QCheckBox(general);
    cbConfirmDelete->setObjectName(QStringLiteral("cbConfirmDelete"));
    auto* language = new QHBoxLayout;
    lblLanguage_ = new QLabel(general);
    lblLanguage_->setBuddy(cbLanguage);
    language->addWidget(lblLanguage_);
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
    auto* prompt = new QLabel(files);
    prompt->setWordWrap(true);
    lblAssociate_ = prompt;
    filesLayout->addWidget(prompt);
    filesLayout->addWidget(cbDBF);
    filesLayout->addStretch();
    pages->addWidget(general);
    pages->addWidget(files);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    btnOk_ = ok;
    btnApply = buttons->addButton(QString(), QDialogButtonBox::ApplyRole);
    btnCancel_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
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
    // Row 1, General, matches page 0. The handler below maps row r to page r-1.
    nbMain->setCurrentRow(1);
    connect(nbMain, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row 0 is the heading and changes no page. Row 2, for example, shows page 1, the file
        // associations.
        if (row >= 1) pages->setCurrentIndex(row - 1);
    });
    PropertySaver ps(QStringLiteral("Options"));
    const int startItem = ps.load(QStringLiteral("rgStart.ItemIndex"), 1).toInt();
    // Any saved value other than 0 selects the second choice, so an unknown number falls back to
    // the default.
    rgStart[startItem == 0 ? 0 : 1]->setChecked(true);
    cbConfirmExit->setChecked(ps.load(QStringLiteral("cbConfirmExit.Checked"), false).toBool());
    cbDontShowSplash->setChecked(
        ps.load(QStringLiteral("cbDontShowSplash.Checked"), false).toBool());
    cbEnterMovesDown->setChecked(
        ps.load(QStringLiteral("cbEnterMovesDown.Checked"), false).toBool());
    // Confirm delete defaults to on; the other boxes default to off.
    cbConfirmDelete->setChecked(ps.load(QStringLiteral("cbConfirmDelete.Checked"), true).toBool());
    // retranslate needs start_, the labels and the three buttons, all built above.
    retranslate();
    const int lang = cbLanguage->findData(Texts::language());
    // A language missing from the list selects index 0, English.
    cbLanguage->setCurrentIndex(lang < 0 ? 0 : lang);
    // The boxes changed during loading before any connection to fncApplyEnable existed, and the
    // language box is connected only after its index is set. So Apply starts disabled and turns on
    // only through the user's changes.
    btnApply->setEnabled(false);
    connect(cbLanguage, &QComboBox::currentIndexChanged, this, &OptionsDialog::fncApplyEnable);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             rgStart[0], rgStart[1], cbDontShowSplash, cbConfirmExit, cbEnterMovesDown,
             cbConfirmDelete, cbDBF})
        connect(b, &QAbstractButton::toggled, this, &OptionsDialog::fncApplyEnable);
    resize(560, 320);
}

void OptionsDialog::btnApplyClick() {
    // Disabled first, so a later Ok applies again only if something changed in between.
    btnApply->setEnabled(false);
    apply();
}

void OptionsDialog::btnOkClick() {
    // Ok applies only pending changes; after an Apply with no further change it just closes.
    if (btnApply->isEnabled()) apply();
    accept();
}

void OptionsDialog::retranslate() {
    const WindowTexts T("frmOptionsSPT");
    setWindowTitle(T("Caption"));
    nbMain->item(0)->setText(T("nbgOptions"));
    // Two leading spaces indent the page rows under the heading.
    nbMain->item(1)->setText(QStringLiteral("  ") + T("nbiGeneral"));
    nbMain->item(2)->setText(QStringLiteral("  ") + T("nbiFileAssociations"));
    start_->setTitle(T("rgStart"));
    rgStart[0]->setText(T("IDS_1"));
    rgStart[1]->setText(T("IDS_2"));
    cbDontShowSplash->setText(T("cbDontShowSplash"));
    cbConfirmExit->setText(T("cbConfirmExit"));
    cbEnterMovesDown->setText(T("cbEnterMovesDown"));
    cbConfirmDelete->setText(T("cbConfirmDelete"));
    lblLanguage_->setText(T("lblLanguage"));
    lblAssociate_->setText(T("lblAssociate"));
    btnOk_->setText(T("btnOk"));
    btnApply->setText(T("btnApply"));
    btnCancel_->setText(T("btnCancel"));
}

void OptionsDialog::changeEvent(QEvent* event) {
    // Relabels on LanguageChange, which Qt sends when the application's translators change, so an
    // open dialog follows a new language; the base handler still runs.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QDialog::changeEvent(event);
}

void OptionsDialog::apply() {
    const WindowTexts T("frmOptionsSPT");
    const QString chosen = cbLanguage->currentData().toString();
    // Compared with the current language, so an unchanged choice is neither saved through Settings
    // nor installed again.
    if (chosen != Texts::language()) {
        // The new language takes effect at once, in every window (this one too).
        Settings::saveLanguage(chosen);
        installLanguage(chosen);
    }
    PropertySaver ps(QStringLiteral("Options"));
    ps.save(QStringLiteral("rgStart.ItemIndex"), startIndex());
    ps.save(QStringLiteral("cbConfirmExit.Checked"), cbConfirmExit->isChecked());
    ps.save(QStringLiteral("cbDontShowSplash.Checked"), cbDontShowSplash->isChecked());
    ps.save(QStringLiteral("cbEnterMovesDown.Checked"), cbEnterMovesDown->isChecked());
    ps.save(QStringLiteral("cbConfirmDelete.Checked"), cbConfirmDelete->isChecked());
    // The language is also stored under Options on every apply, besides Settings::saveLanguage
    // above when it changed.
    ps.save(QStringLiteral("cbLanguage.Text"), cbLanguage->currentData().toString());
    // Runs only when a hook is set, and after all values above are saved.
    if (Settings::onOptionsApplied()) Settings::onOptionsApplied()();
    // The box starts unticked each time the dialog is made. Each apply with it ticked writes the
    // association again.
    if (cbDBF->isChecked()) {
        const QString failure = FileAssociation::write(QStringLiteral("dbf"));
        // An empty string from FileAssociation::write means success; anything else is the reason,
        // shown through inform or a warning box.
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
