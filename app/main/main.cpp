// voltari: the desktop program for xBase tables.
#include <QApplication>

#include "main/application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORVA"));
    QApplication::setApplicationName(QStringLiteral("VOLTARI"));
    QStringList arguments = QApplication::arguments();
    // startProgram takes the arguments without the program name, so the program's own path is
    // removed.
    arguments.removeFirst();
    auto program = voltari::app::startProgram(arguments);
    // Null means a running instance took the paths: exit with 0, never entering the event loop.
    if (!program) return 0;
    return app.exec();
}
