// ShellOpenService: the running program takes tables handed to it by the desktop. A program
// started with "/e" first offers its paths to a running instance (one path per line, UTF-8,
// an empty line ending the request) and exits when one accepts; otherwise it serves the
// socket itself. Paths that arrive before the main window registered its callback are kept
// in the pending list.
//
// Only the same user may hand paths over, in both directions: the socket lives in a folder
// that only the user can enter ($XDG_RUNTIME_DIR, else a private folder in the temporary
// folder), and each end checks the other's user id on the connection, so a socket put there
// by someone else is neither served nor given paths.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

namespace voltari::app {

class ShellOpenService : public QObject {
    Q_OBJECT
  public:
    explicit ShellOpenService(QString serverName = defaultName(), QObject* parent = nullptr);
    // The socket of this program: nameFor the executable's base name.
    static QString defaultName();
    // The socket path of a program of that name (lower case) with the topic "Open_DBF";
    // empty when no private folder is to be had.
    static QString nameFor(const QString& program);
    // The folder of the sockets: the user's runtime folder when it is private, else
    // "voltari-<uid>" in the temporary folder, made private; empty when neither is.
    static QString socketFolder();
    // True when the folder is a real folder (not a link) of this user that nobody else may
    // enter or list.
    static bool isPrivateFolder(const QString& path);
    // True when the process at the other end of a connected local socket runs as this user.
    static bool peerIsSameUser(qintptr descriptor);

    const QString& name() const { return name_; }
    // Hands the paths to a running instance of this user; true when it took them.
    bool offer(const QStringList& paths, int timeoutMs = 1000) const;
    // Serves the socket; false when it cannot listen.
    bool listen();
    // The open callback; requests before it is set go to the pending list.
    std::function<void(const QString&)> openCallback;
    const QStringList& pending() const { return pending_; }
    void addPending(const QString& path) { pending_.append(path); }

  private:
    void take(const QString& line);
    QString name_;
    QLocalServer server_;
    QStringList pending_;
};

}  // namespace voltari::app
