// Icons of the program's actions: the desktop's icon theme first (freedesktop names), else the
// drawing shipped with the program, so that every action has a picture on any desktop.
#pragma once

#include <QIcon>
#include <QString>

namespace voltari::app {

class Icons {
  public:
    // Makes the shipped pictures and the manual readable (once; later calls do nothing).
    static void loadResources();
    // The theme's icon `name`, else the program's own drawing of that name; a null icon when
    // the program ships none either.
    static QIcon themed(const QString& name);
    // The program's own drawing only (":/icons/NAME.svg"), whatever the theme holds.
    static QIcon shipped(const QString& name);
    // The program's icon, for its windows and the desktop.
    static QIcon application();
    // The icon name an action shows, by the action's object name ("btnOpen" ->
    // "document-open"); empty for actions that carry no icon.
    static QString nameFor(const QString& actionName);
};

}  // namespace voltari::app
