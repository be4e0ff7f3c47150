#include "services/shell_open.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include "services/association.h"

namespace voltari::app {

ShellOpenService::ShellOpenService(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsSameUser(socket->socketDescriptor())) {
                // Another user's program: nothing it sends is read, and no answer.
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                while (socket->canReadLine()) {
                    QString line = QString::fromUtf8(socket->readLine());
                    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
                    if (line.isEmpty()) {
                        // The empty line ends a request; the answer lets the sender exit.
                        socket->write("OK\n");
                        socket->flush();
                        continue;
                    }
                    take(line);
                }
            });
        }
    });
}

bool ShellOpenService::isPrivateFolder(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString ShellOpenService::socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) return runtime;
    const QString own =
        QDir::tempPath() + QStringLiteral("/voltari-") + QString::number(::getuid());
    // An existing folder is taken only when it is already private: one made by someone else
    // (or a link) in the shared temporary folder could let them in.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

QString ShellOpenService::nameFor(const QString& program) {
    const QString folder = socketFolder();
    if (folder.isEmpty()) return {};
    return folder + u'/' + program.toLower() + QStringLiteral("-Open_DBF");
}

QString ShellOpenService::defaultName() {
    return nameFor(FileAssociation::programName(QCoreApplication::applicationFilePath()));
}

bool ShellOpenService::peerIsSameUser(qintptr descriptor) {
    if (descriptor < 0) return false;
#if defined(SO_PEERCRED)
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(descriptor), &uid, &gid) != 0) return false;
    return uid == ::getuid();
#endif
}

bool ShellOpenService::offer(const QStringList& paths, int timeoutMs) const {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Paths go only to a program of this user.
    if (!peerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    QByteArray request;
    for (const QString& p : paths) request += p.toUtf8() + '\n';
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine().startsWith("OK");
}

bool ShellOpenService::listen() {
    if (name_.isEmpty()) return false;
    // Someone else's socket (or anything but a socket) at the name stays, and this program
    // does without the service; listening would put ours in its place.
    struct stat st {};
    if (::lstat(QFile::encodeName(name_).constData(), &st) == 0 &&
        (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()))
        return false;
    if (server_.listen(name_)) return true;
    // A socket left by a program of ours that died answers nobody; take its place.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void ShellOpenService::take(const QString& line) {
    if (openCallback)
        openCallback(line);
    else
        pending_.append(line);
}

}  // namespace voltari::app
