// ShellOpenService: the running program takes tables handed to it by the desktop. A program
// started with "/e" first offers its paths to a running instance (one path per line, UTF-8)
// and exits when one accepts; otherwise it serves the socket itself. The socket is the
// executable's base name with the topic "Open_DBF" and the user's id, reachable only by the
// same user. Paths that arrive before the main window registered its callback are kept in
// the pending list.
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
    static QString defaultName();
    // Hands the paths to a running instance; true when it took them.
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
