// The shell's open service between real processes: a second start with "/e" hands its paths
// to the running program and exits, and the running program opens them; a first start
// serves the socket itself. Only the same user gets through: a socket folder others may
// enter is not used, and a program of another user is refused at either end of the socket.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <future>

#include "app_test_support.h"
#include "services/shell_open.h"

using namespace voltari::app;

namespace {

// The tables a process holds open, by its descriptors.
QStringList openFiles(qint64 pid) {
    QStringList files;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files.append(QFile::symLinkTarget(fds.filePath(fd)));
    return files;
}

// A program of the user "nobody" written in Python: a helper for the tests that need
// another user at the other end. Needs root to change user.
const char* kForeignServer = R"(
import os, socket, sys
os.setgid(65534); os.setuid(65534)
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(1)
print("ready", flush=True)
s.settimeout(10)
c, _ = s.accept()
c.settimeout(2)
data = b""
try:
    while True:
        d = c.recv(1024)
        if not d: break
        data += d
        if data.endswith(b"\n\n"): c.sendall(b"OK\n")
except socket.timeout:
    pass
print(repr(data), flush=True)
)";

const char* kForeignClient = R"(
import os, socket, sys
os.setgid(65534); os.setuid(65534)
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
s.sendall(b"/stolen.dbf\n\n")
try:
    print(repr(s.recv(100)), flush=True)
except Exception as e:
    print("error", e, flush=True)
)";

}  // namespace

class ShellOpenTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QTemporaryDir runtime_;
    QList<QProcess*> programs_;

    // The desktop program, offscreen, with this test's folders; the caller waits for it.
    QProcess* startProgram(const QStringList& arguments) {
        auto* p = new QProcess(this);
        // The offscreen platform's notes would fill a pipe nobody reads.
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(QStringLiteral(VOLTARI_PROGRAM), arguments);
        programs_.append(p);
        return p;
    }

  private Q_SLOTS:
    void initTestCase() {
        test::prepareEnvironment(dir_);
        // Every process of this test meets in a runtime folder of its own (0700).
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QVERIFY(ShellOpenService::isPrivateFolder(runtime_.path()));
    }
    void cleanup() {
        for (QProcess* p : programs_) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        programs_.clear();
    }

    void aSecondStartHandsItsPathsToTheRunningProgram() {
        const QString socket = ShellOpenService::nameFor(QStringLiteral("voltari"));
        QCOMPARE(socket, runtime_.path() + QStringLiteral("/voltari-Open_DBF"));
        QFile::remove(socket);
        const QString first = test::copySample(dir_, "customers.dbf");
        const QString a = test::copySample(dir_, "products.dbf");
        const QString b = test::copySample(dir_, "clients_ru.dbf");
        // Nothing runs yet: this start serves the socket and opens its own path.
        QProcess* running = startProgram({QStringLiteral("/e"), first});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(socket).exists(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(openFiles(running->processId()).contains(first), 20000);
        QVERIFY(!openFiles(running->processId()).contains(a));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
        QCOMPARE(st.st_uid, ::getuid());
        // The second start hands both paths over and ends.
        QProcess* second = startProgram({QStringLiteral("/e"), a, b});
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(openFiles(running->processId()).contains(a), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(openFiles(running->processId()).contains(b), 20000);
        QCOMPARE(running->state(), QProcess::Running);
        // The same file twice gives a second window on it.
        const int before = openFiles(running->processId()).count(a);
        ShellOpenService client(socket);
        QVERIFY(client.offer({a}, 5000));
        QTRY_COMPARE_WITH_TIMEOUT(openFiles(running->processId()).count(a), before + 1, 20000);
    }

    void aSocketFolderOthersMayEnterIsNotUsed() {
        QTemporaryDir lax;
        QVERIFY(QFile::setPermissions(lax.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        QVERIFY(!ShellOpenService::isPrivateFolder(lax.path()));
        QTemporaryDir temp;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", lax.path().toUtf8());
        qputenv("TMPDIR", temp.path().toUtf8());
        // The runtime folder is open to others: a private folder in the temporary one.
        const QString own = temp.path() + QStringLiteral("/voltari-") + QString::number(::getuid());
        QCOMPARE(ShellOpenService::socketFolder(), own);
        QVERIFY(ShellOpenService::isPrivateFolder(own));
        // That folder made open by someone: no service at all.
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::WriteOther | QFile::ExeOther));
        QCOMPARE(ShellOpenService::socketFolder(), QString());
        ShellOpenService none(ShellOpenService::nameFor(QStringLiteral("voltari")));
        QVERIFY(!none.listen());
        QVERIFY(!none.offer({QStringLiteral("/x.dbf")}));
        // A link in its place is refused too.
        QDir().rmdir(own);
        QVERIFY(QFile::link(runtime_.path(), own));
        QCOMPARE(ShellOpenService::socketFolder(), QString());
        QFile::remove(own);
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
    }

    void aProgramOfAnotherUserIsRefused() {
        if (::getuid() != 0) QSKIP("changing to another user needs root");
        // Another user's program listening where ours would: it gets no paths, and the
        // start goes on to serve on its own (here it cannot: the socket is not ours).
        QTemporaryDir folder;
        QVERIFY(QFile::setPermissions(folder.path(), QFile::Permissions(0x7777)));
        const QString name = folder.filePath(QStringLiteral("voltari-Open_DBF"));
        QProcess foreign;
        foreign.start(QStringLiteral("/usr/bin/python3"), {"-c", kForeignServer, name});
        QVERIFY(foreign.waitForReadyRead(10000));
        QCOMPARE(foreign.readLine().trimmed(), QByteArray("ready"));
        ShellOpenService client(name);
        QVERIFY(!client.offer({QStringLiteral("/secret/table.dbf")}, 3000));
        QVERIFY(!client.listen());
        QVERIFY(foreign.waitForFinished(15000));
        QCOMPARE(foreign.readAll().trimmed(), QByteArray("b''"));

        // Another user's program that reaches our socket (here through permissions opened
        // for the test) is not heard and gets no answer.
        QTemporaryDir open;
        const QString ours = open.filePath(QStringLiteral("voltari-Open_DBF"));
        ShellOpenService server(ours);
        QVERIFY(server.listen());
        QStringList opened;
        server.openCallback = [&](const QString& p) { opened.append(p); };
        QVERIFY(QFile::setPermissions(
            open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(ours, QFile::Permissions(0x7777)));
        QProcess intruder;
        intruder.start(QStringLiteral("/usr/bin/python3"), {"-c", kForeignClient, ours});
        QTRY_VERIFY_WITH_TIMEOUT(intruder.state() == QProcess::NotRunning, 15000);
        // Closed unheard: an empty read, or a reset when the request was still unread.
        const QByteArray heard = intruder.readAll().trimmed();
        QVERIFY2(heard == "b''" || heard.contains("Connection reset"), heard.constData());
        QVERIFY(opened.isEmpty());
        QVERIFY(server.pending().isEmpty());
        // The same user still gets through.
        // The same user still gets through (the offer waits in a thread of its own while
        // this one serves).
        auto taken = std::async(std::launch::async, [&] {
            ShellOpenService friendly(ours);
            return friendly.offer({QStringLiteral("/mine.dbf")}, 5000);
        });
        QTRY_COMPARE(opened, QStringList{QStringLiteral("/mine.dbf")});
        QTRY_VERIFY(taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(taken.get());
    }
};

QTEST_MAIN(ShellOpenTest)
#include "shell_open_test.moc"
