// IndexesDialog: the index files open with a table window's table (the structural index and
// those the user opened), tag by tag, and a button to open another index file (NTX, NDX,
// MDX, CDX) that the window's edits then keep current.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

namespace voltari::app {

class TableWindow;

class IndexesDialog : public QDialog {
    Q_OBJECT
  public:
    explicit IndexesDialog(TableWindow& window, QWidget* parent = nullptr);
    // Lists the tags as the window's table has them open now.
    void fill();
    // Asks for an index file and opens it with the table; tests replace the question.
    void openIndex();
    std::function<QString()> askPath;
    // Reports a failure to open; tests replace the box.
    std::function<void(const QString&)> inform;

    QTreeWidget* tvTags = nullptr;
    QPushButton* btnOpenIndex = nullptr;

  private:
    TableWindow& window_;
};

}  // namespace voltari::app
