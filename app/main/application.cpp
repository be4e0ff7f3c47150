/*
 * Builds the running program: a shell start ("/e" then paths) first offers its paths to an
 * instance already running, else queues them in the shell service. It then runs the first-run
 * settings, installs the saved language, and makes, shows and starts the main window.
 * installLanguage can also run later: it swaps the one Qt translator it keeps and sends every
 * top-level window a LanguageChange event.
 */
#include "main/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include "main/main_window.h"
#include "services/settings.h"
#include "services/shell_open.h"
#include "services/texts.h"
#include "storage/codepage.h"

namespace voltari::app {

// The window goes before the shell service; the destructor lives here, where both types are
// complete, as unique_ptr members need.
Program::~Program() {
    main.reset();
    shell.reset();
}

void installLanguage(const QString& language) {
    Texts::setLanguage(language);
    // One translator survives between calls; the previous one is removed and deleted before any
    // new one, so repeated switches never stack Qt's texts.
    static QTranslator* qtTexts = nullptr;
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    // If Qt's file is not found, the translator is made but never installed.
    if (language == QLatin1String("Russian")) {
        qtTexts = new QTranslator;
        if (qtTexts->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qtTexts);
        // Tables of a Russian user interface are in the Russian code pages.
        setCodePages("cp1251", "cp866");
    } else {
        // Any other language restores the default code pages.
        resetCodePages();
    }
    // Every open window takes the new texts now, not after a restart.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A window may make its dialogs anew on the way; those that went are skipped.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
        for (const QPointer<QWidget>& w : windows) {
            // A QPointer reads null once its widget is destroyed, which this check tests.
            if (!w) continue;
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(w, &change);
        }
    }
}

std::unique_ptr<Program> startProgram(const QStringList& arguments, bool serveShell,
                                      const std::function<void(MainWindow&)>& prepare) {
    auto program = std::make_unique<Program>();
    // For ["/e", "a.dbf", "b.dbf"], fromShell is true and mid(1) hands on ["a.dbf", "b.dbf"].
    const bool fromShell = !arguments.isEmpty() && arguments.first() == QLatin1String("/e");
    program->shell = std::make_unique<ShellOpenService>();
    // Another instance took the paths, so null returns before any settings or window are made.
    if (fromShell && serveShell && program->shell->offer(arguments.mid(1))) return nullptr;
    if (fromShell)
        for (const QString& p : arguments.mid(1)) program->shell->addPending(p);
    if (serveShell) program->shell->listen();
    Settings::firstRun();
    // The language is set before the main window is built, so its constructor reads texts in that
    // language.
    installLanguage(Settings::loadLanguage());
    program->main = std::make_unique<MainWindow>();
    MainWindow* window = program->main.get();
    // Paths from later shell starts go straight to the window, which lives as long as Program owns
    // it.
    program->shell->openCallback = [window](const QString& path) {
        window->fncOpenFromShell(path);
    };
    if (prepare) prepare(*program->main);
    program->main->show();
    program->main->startUp(arguments, program->shell->pending());
    return program;
}

}  // namespace voltari::app
