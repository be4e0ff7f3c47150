// The program's start: settings and first run, language, the shell open service and the
// main window, in that order. main() and the tests share it.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace voltari::app {

class MainWindow;
class ShellOpenService;

struct Program {
    std::unique_ptr<ShellOpenService> shell;
    std::unique_ptr<MainWindow> main;
    ~Program();
};

// Loads Qt's own Russian texts when the language is Russian.
void installLanguage(const QString& language);

// Builds the program for the arguments (without the program name). Returns null when the
// paths were handed to a running instance and this one has nothing to do.
// `prepare` runs on the main window before it opens any table (tests answer its boxes).
std::unique_ptr<Program> startProgram(const QStringList& arguments, bool serveShell = true,
                                      const std::function<void(MainWindow&)>& prepare = {});

}  // namespace voltari::app
