// Shared pieces of the window tests: a temporary folder that is also the configuration
// folder, copies of the sample tables, other processes, and screenshots.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace voltari::app {
class TableWindow;
}

namespace voltari::app::test {

// Drops the offscreen platform's "This plugin does not support ..." notes and sets the
// configuration folder to a fresh temporary one (XDG_CONFIG_HOME and XDG_DATA_HOME).
void prepareEnvironment(const QTemporaryDir& dir);
// Copies a sample table (and its memo file) into `dir`; the copy's path.
QString copySample(const QTemporaryDir& dir, const QString& name);
// A shown table window on `path` that the test owns (not deleted on close).
std::unique_ptr<TableWindow> openWindow(const QString& path);
// Runs a program; its exit status (-1 when it did not start or end), output in `output`.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr);
// The rows of a table as python3-dbfread reads them in `encoding`, one JSON object per line.
QStringList readWithDbfread(const QString& table,
                            const QString& encoding = QStringLiteral("cp437"));
// A dBase III table made by the command-line tool in `dir`: `fields` as NAME:T:LEN, `rows` as
// NAME=VALUE texts; its path, empty when the tool failed.
QString makeCliTable(const QTemporaryDir& dir, const QString& name, const QStringList& fields,
                     const QList<QStringList>& rows);
// The SHA-256 of a file's bytes, to show that an action wrote nothing.
QByteArray digest(const QString& path);
// Writes the widget's picture to build/screenshots/NAME.png; the path.
QString screenshot(QWidget& widget, const QString& name);

}  // namespace voltari::app::test
