// FileAssociation: ties double-clicking a table in the desktop to this program. On Linux it
// writes, in the user's own folders only, a freedesktop desktop entry whose Exec runs the
// program with "/e" and the file paths, a MIME type for the extension, the user's
// default-application entry for that type, and the program's icon in the user's hicolor
// theme, which the entry names.
#pragma once

#include <QString>

namespace voltari::app {

class FileAssociation {
  public:
    // N: the executable's file name without folder and without its last extension, in upper
    // case ("VOLTARI").
    static QString programName(const QString& executablePath);
    // Writes the association for a lower-case extension ("dbf"); an empty result on success,
    // else what failed.
    static QString write(const QString& extension);
    // The files it writes, below $XDG_DATA_HOME (default ~/.local/share) and
    // $XDG_CONFIG_HOME (default ~/.config).
    static QString desktopFile(const QString& extension);
    static QString mimeFile(const QString& extension);
    static QString mimeAppsFile();
    // The application icon as the desktop entry's Icon= names it (scalable, in hicolor).
    static QString iconName();
    static QString iconFile();
};

}  // namespace voltari::app
