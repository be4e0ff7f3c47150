#include "services/shell_open.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>

#include "services/association.h"

namespace voltari::app {

ShellOpenService::ShellOpenService(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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

QString ShellOpenService::defaultName() {
    const QString program =
        FileAssociation::programName(QCoreApplication::applicationFilePath()).toLower();
    return program + QStringLiteral("-Open_DBF-") + QString::number(::getuid());
}

bool ShellOpenService::offer(const QStringList& paths, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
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
    if (server_.listen(name_)) return true;
    // A socket left by a program that died answers nobody; take its place.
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
