/*
 * Supplies the icons of the program's actions. nameFor maps an action's object name to an icon
 * name. themed asks the desktop's icon theme and falls back on the SVG shipped in the program's
 * resources, while shipped reads only those resources. Every shipped lookup first makes sure the
 * resource file is registered.
 */
#include "services/icons.h"

#include <QFile>
#include <QHash>

// The resources live in the program's static library; nothing would pull them in otherwise.
static void voltariLoadResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this wrapper at file
    // scope.
    Q_INIT_RESOURCE(voltari);
}

namespace voltari::app {

void Icons::loadResources() {
    // The static's initializer runs the registration once, on the first call; later calls do
    // nothing.
    static const bool loaded = (voltariLoadResources(), true);
    (void)loaded;
}

QIcon Icons::shipped(const QString& name) {
    loadResources();
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    // A missing file gives a null icon, which themed then hands to fromTheme as its fallback.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon Icons::themed(const QString& name) {
    // Names of the program's own (voltari-...) exist in no theme; asking saves nothing.
    if (name.startsWith(QLatin1String("voltari"))) return shipped(name);
    // fromTheme returns the shipped fallback when the theme has no icon of that name.
    return QIcon::fromTheme(name, shipped(name));
}

QIcon Icons::application() {
    return shipped(QStringLiteral("voltari"));
}

QString Icons::nameFor(const QString& actionName) {
    static const QHash<QString, QString> names{
        {"btnOpen", "document-open"},
        {"btnClose", "window-close"},
        {"btnPrint", "document-print"},
        {"btnOptions", "preferences-system"},
        {"btnExit", "application-exit"},
        {"btnFind", "edit-find"},
        {"btnReplace", "edit-find-replace"},
        {"btnGoto", "go-jump"},
        {"btnRefresh", "view-refresh"},
        {"btnPackTable", "edit-clear"},
        {"btnAddLevel", "voltari-add-level"},
        {"btnColumns", "voltari-columns"},
        {"btnIndexes", "voltari-indexes"},
        {"btnProperties", "document-properties"},
        {"btnCascade", "voltari-cascade"},
        {"btnHorizontal", "voltari-tile-horizontal"},
        {"btnVertical", "voltari-tile-vertical"},
        {"btnExpand", "voltari-expand"},
        {"btnColapse", "voltari-collapse"},
        {"btnHelp", "help-contents"},
        {"btnAbout", "help-about"},
        {"btnUndo", "edit-undo"},
        {"navFirst", "go-first"},
        {"navPrior", "go-previous"},
        {"navNext", "go-next"},
        {"navLast", "go-last"},
        {"navInsert", "list-add"},
        {"navDelete", "list-remove"},
        {"navRecall", "voltari-recall"},
        {"navPost", "voltari-post"},
        {"navCancel", "voltari-cancel"},
    };
    // An unknown action name gives an empty string.
    return names.value(actionName);
}

}  // namespace voltari::app
