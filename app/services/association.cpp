/*
 * Registers the running program as the opener of one table extension for the current user on a
 * freedesktop desktop. It copies the SVG icon from the resources into the hicolor theme, then
 * writes a desktop entry, a shared-mime-info package and the default-application line in
 * mimeapps.list. The desktop entry and the icon are named after programName of the executable, so
 * Icon= matches the file written. write goes through these steps in a fixed order and stops at the
 * first failure, returning its message, and any file written before that point stays. Every file
 * goes through QSaveFile.
 */
#include "services/association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include "services/icons.h"

namespace voltari::app {
namespace {

// An unset or empty variable falls back to the standard default under the home folder.
QString dataHome() {
    const QString x = qEnvironmentVariable("XDG_DATA_HOME");
    return x.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : x;
}

QString configHome() {
    const QString x = qEnvironmentVariable("XDG_CONFIG_HOME");
    return x.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : x;
}

QString mimeType(const QString& extension) {
    // "dbf" or "DBF" both give application/x-voltari-dbf.
    return QStringLiteral("application/x-voltari-") + extension.toLower();
}

// A path as one argument of a desktop entry's Exec line (quoted, with its escapes).
QString execQuoted(const QString& path) {
    QString q = path;
    // Backslashes are doubled first, so the backslashes added before quote, backtick and dollar
    // are not doubled again; e.g. /a$b becomes "/a\$b". A percent is doubled because it opens a
    // field code in Exec.
    q.replace(u'\\', QStringLiteral("\\\\"));
    for (const char c : {'"', '`', '$'}) q.replace(QChar(c), QStringLiteral("\\") + QChar(c));
    q.replace(u'%', QStringLiteral("%%"));
    return u'"' + q + u'"';
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& failure) {
    // The result of mkpath is not checked here; a folder that could not be made shows up as an
    // open failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old content.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        failure = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    f.write(bytes);
    if (!f.commit()) {
        failure = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QString& text, QString& failure) {
    return writeFile(path, text.toUtf8(), failure);
}

}  // namespace

QString FileAssociation::programName(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // The group is lazy but the rest must reach the end with no further dot, so only the last
    // extension goes: "voltari.bin.exe" gives "VOLTARI.BIN", and a name without a dot does not
    // match and stays whole.
    static const QRegularExpression lastDot(QStringLiteral("^(.*?)\\.[^\\.]*$"));
    name.replace(lastDot, QStringLiteral("\\1"));
    return name.toUpper();
}

QString FileAssociation::desktopFile(const QString& extension) {
    // E.g. executable "voltari" and extension "dbf" give voltari-dbf.desktop.
    const QString n = programName(QCoreApplication::applicationFilePath()).toLower();
    return dataHome() + QStringLiteral("/applications/") + n + u'-' + extension.toLower() +
           QStringLiteral(".desktop");
}

QString FileAssociation::mimeFile(const QString& extension) {
    return dataHome() + QStringLiteral("/mime/packages/voltari-") + extension.toLower() +
           QStringLiteral(".xml");
}

QString FileAssociation::mimeAppsFile() {
    return configHome() + QStringLiteral("/mimeapps.list");
}

QString FileAssociation::iconName() {
    return programName(QCoreApplication::applicationFilePath()).toLower();
}

QString FileAssociation::iconFile() {
    return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/") + iconName() +
           QStringLiteral(".svg");
}

QString FileAssociation::write(const QString& extension) {
    const QString exe = QCoreApplication::applicationFilePath();
    const QString n = programName(exe);
    const QString e = extension.toUpper();
    const QString type = mimeType(extension);
    QString failure;
    // The desktop finds an icon by name in the icon themes, not at the program's path.
    Icons::loadResources();
    QFile icon(QStringLiteral(":/icons/voltari.svg"));
    if (!icon.open(QIODevice::ReadOnly))
        return icon.fileName() + QStringLiteral(": ") + icon.errorString();
    if (!writeFile(iconFile(), icon.readAll(), failure)) return failure;
    // Exec passes "/e" and then %F, the list of chosen files.
    const QString desktop =
        QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=%1\nComment=%1.%2\nExec=%3 /e %F\n"
            "Icon=%4\nMimeType=%5;\nTerminal=false\nNoDisplay=false\n"
            "X-Voltari-Topic=Open_%2\n")
            .arg(n, e, execQuoted(exe), iconName(), type);
    if (!writeFile(desktopFile(extension), desktop, failure)) return failure;
    const QString mime =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"%1\">\n    <comment>%2.%3</comment>\n"
            "    <glob pattern=\"*.%4\"/>\n    <glob pattern=\"*.%3\"/>\n  </mime-type>\n"
            "</mime-info>\n")
            .arg(type, n, e, extension.toLower());
    if (!writeFile(mimeFile(extension), mime, failure)) return failure;
    // The default application: one line in [Default Applications], others kept as they were.
    QStringList lines;
    {
        QFile f(mimeAppsFile());
        // A file that is missing or unreadable leaves lines empty, and the file is then written
        // with only the new section.
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            lines = QString::fromUtf8(f.readAll()).split(u'\n');
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    const QString entry = type + u'=' + QFileInfo(desktopFile(extension)).fileName();
    // Only a line that is exactly the header counts; otherwise a new section is added at the end,
    // after a blank line when the file already has content.
    qsizetype section = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (section < 0) {
        if (!lines.isEmpty()) lines.append(QString());
        lines.append(QStringLiteral("[Default Applications]"));
        section = lines.size() - 1;
    }
    // Scans to the next line that starts with "[" or to the end; every line for this type in the
    // section is overwritten, and if there is none the entry goes just before the next section.
    qsizetype end = section + 1;
    bool replaced = false;
    for (; end < lines.size() && !lines[end].startsWith(u'['); ++end) {
        if (lines[end].startsWith(type + u'=')) {
            lines[end] = entry;
            replaced = true;
        }
    }
    if (!replaced) lines.insert(end, entry);
    if (!writeFile(mimeAppsFile(), lines.join(u'\n') + u'\n', failure)) return failure;
    return {};
}

}  // namespace voltari::app
