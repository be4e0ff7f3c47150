/*
 * Builds a non-modal help window around a text browser that shows the manual, an HTML page from
 * the program's resources, with Back, Contents and Close buttons along the bottom. showManual
 * loads the manual for the current texts language and brings the window forward; Contents calls it
 * again to return to the start. Back follows the browser's history and is enabled only while the
 * browser reports a page to go back to. retranslate sets the captions on construction and on each
 * language change, which also reloads the manual while the window is visible.
 */
#include "dialogs/help_window.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/icons.h"
#include "services/texts.h"

namespace voltari::app {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmHelp"));
    // The resources are loaded before the themed icons below are looked up.
    Icons::loadResources();
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    setWindowIcon(Icons::themed(QStringLiteral("help-contents")));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("manual"));
    // Links to the web go to the desktop's browser; the manual's own pages stay here.
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(16);
    back_ = new QPushButton(Icons::themed(QStringLiteral("go-previous")), QString(), this);
    home_ = new QPushButton(Icons::themed(QStringLiteral("go-first")), QString(), this);
    // Starts off; backwardAvailable keeps it in step with the browser's history from then on.
    back_->setEnabled(false);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(home_, &QPushButton::clicked, this, &HelpWindow::showManual);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close only closes the window; the object stays for the next showManual.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(back_);
    bottom->addWidget(home_);
    bottom->addStretch();
    bottom->addWidget(buttons_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addLayout(bottom);
    retranslate();
    resize(720, 640);
}

QUrl HelpWindow::manualUrl(const QString& language) {
    // Only the exact name "Russian" selects the Russian manual; any other value, an empty one
    // included, gets the English page.
    return QUrl(language == QLatin1String("Russian") ? QStringLiteral("qrc:/help/manual_ru.html")
                                                     : QStringLiteral("qrc:/help/manual_en.html"));
}

void HelpWindow::showManual() {
    browser_->setSource(manualUrl(Texts::language()));
    show();
    raise();
    activateWindow();
}

void HelpWindow::retranslate() {
    const WindowTexts T("frmHelp");
    setWindowTitle(T("Caption"));
    back_->setText(T("back"));
    home_->setText(T("contents"));
    // button() gives null for a button the box lacks, hence the check.
    if (QPushButton* close = buttons_->button(QDialogButtonBox::Close))
        close->setText(T("btnClose"));
}

void HelpWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The manual follows the language when it is open.
        if (isVisible()) browser_->setSource(manualUrl(Texts::language()));
    }
    QDialog::changeEvent(event);
}

}  // namespace voltari::app
