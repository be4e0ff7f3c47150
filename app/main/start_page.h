// StartPage: what the main window shows while no table is open: the recent tables (a click
// opens one), an Open button and a zone that invites dropping table files.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

class QMimeData;

namespace voltari::app {

class StartPage : public QWidget {
    Q_OBJECT
  public:
    explicit StartPage(QWidget* parent = nullptr);

    // The recently used tables, most recent first.
    void setRecent(const QStringList& paths);
    // Captions in the current language.
    void retranslate();
    // Marks the drop zone while files are dragged over the window.
    void setDropHighlight(bool on);

    QTreeWidget* recentList() const { return recent_; }
    QPushButton* openButton() const { return open_; }

    // The local table files (*.dbf, any case) among dragged data, in their order.
    static QStringList tablePaths(const QMimeData& data);

  Q_SIGNALS:
    void openRequested();
    void recentChosen(const QString& path);

  private:
    QLabel* title_ = nullptr;
    QLabel* tagline_ = nullptr;
    QLabel* recentCaption_ = nullptr;
    QLabel* noRecent_ = nullptr;
    QLabel* dropText_ = nullptr;
    QPushButton* open_ = nullptr;
    QTreeWidget* recent_ = nullptr;
    QFrame* drop_ = nullptr;
    QStringList paths_;
};

}  // namespace voltari::app
