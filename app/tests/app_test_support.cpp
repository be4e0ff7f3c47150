/*
 * Sets up a test environment and the helpers the window tests build on. prepareEnvironment filters
 * Qt messages and points the settings and XDG folders into a temporary directory. copySample and
 * makeCliTable place tables there, and openWindow opens one in a TableWindow the test owns. run
 * drives outside processes for readWithDbfread and makeCliTable.
 */
#include "app_test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QSettings>

#include "table/table_window.h"

namespace voltari::app::test {
namespace {

// The handler in force before filter was installed; being non-null also marks that the install
// happened.
QtMessageHandler previous = nullptr;

// Drops only messages starting with the offscreen platform's note and forwards every other one to
// the previous handler.
void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previous) previous(type, context, message);
}

}  // namespace

void prepareEnvironment(const QTemporaryDir& dir) {
    // A second call installs nothing, so filter never ends up forwarding to itself in a loop.
    if (!previous) previous = qInstallMessageHandler(filter);
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    // Both XDG variables and both QSettings formats point into the temporary folder, so native and
    // INI settings, and data files such as desktop entries, are written there.
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir.path() + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       dir.path() + QStringLiteral("/config"));
}

QString copySample(const QTemporaryDir& dir, const QString& name) {
    const QString source = QStringLiteral(VOLTARI_SOURCE_DIR "/samples/") + name;
    const QString target = dir.filePath(name);
    // QFile::copy does not overwrite an existing target, so the old copy is removed first and
    // copying a sample twice gives a fresh file.
    QFile::remove(target);
    QFile::copy(source, target);
    // Owner read and write make the copy writable even when the sample file is not.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    const QString stem = QFileInfo(source).completeBaseName();
    // A memo file with the table's base name is copied along; a sample with neither extension gets
    // no memo copy.
    for (const char* memo : {".dbt", ".fpt"}) {
        const QString m = QFileInfo(source).absolutePath() + u'/' + stem + QLatin1String(memo);
        if (QFileInfo::exists(m)) {
            const QString t = dir.filePath(stem + QLatin1String(memo));
            QFile::remove(t);
            QFile::copy(m, t);
            QFile::setPermissions(t, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return target;
}

std::unique_ptr<TableWindow> openWindow(const QString& path) {
    auto w = std::make_unique<TableWindow>();
    // With delete-on-close off, closing the window leaves its deletion to the returned unique_ptr.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->DbfPath = path;
    // A failed open is only logged; the window is still returned, and the test sees the failure
    // through its own checks.
    if (!w->dataModuleIo(TableWindow::CmdOpen)) qWarning() << w->ErrorText;
    w->resize(900, 500);
    w->show();
    return w;
}

int run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // Waits up to 10 s to start and 60 s to finish; a timeout or a crash gives -1, so only a
    // normal exit returns the program's own code.
    if (!p.waitForStarted(10000)) return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return -1;
    // With merged channels the output holds standard output and standard error together.
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList readWithDbfread(const QString& table, const QString& encoding) {
    QString out;
    const int status =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import dbfread, json, sys\n"
                            "for r in dbfread.DBF(sys.argv[1], encoding=sys.argv[2]):\n"
                            "    print(json.dumps(r, default=str, ensure_ascii=False))\n"),
             table, encoding},
            &out);
    // The list then holds one line with the failure and the program's output, so a comparison with
    // the expected rows fails showing that text.
    if (status != 0) return {QStringLiteral("dbfread failed: ") + out};
    return out.split(u'\n', Qt::SkipEmptyParts);
}

QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString screenshot(QWidget& widget, const QString& name) {
    const QString dir = QStringLiteral(VOLTARI_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    widget.grab().save(path);
    return path;
}

QString makeCliTable(const QTemporaryDir& dir, const QString& name, const QStringList& fields,
                     const QList<QStringList>& rows) {
    const QString path = dir.filePath(name);
    QStringList create{"create", path, "--overwrite", "--kind", "dbase3"};
    for (const QString& f : fields) create << "--field" << f;
    // One --field argument per field, then one tool run per row; the first failing run returns an
    // empty path.
    if (run(QStringLiteral(VOLTARI_CLI), create) != 0) return {};
    for (const QStringList& r : rows)
        if (run(QStringLiteral(VOLTARI_CLI), QStringList{"append", path} + r) != 0) return {};
    return path;
}

}  // namespace voltari::app::test
