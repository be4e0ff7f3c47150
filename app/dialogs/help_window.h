// HelpWindow: the program's manual, shipped inside it as HTML, in the language of the
// texts, in a window of its own beside the tables (not modal).
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

namespace voltari::app {

class HelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Shows the manual's start in the current language and brings the window forward.
    void showManual();
    // The manual's address for a language ("English", "Russian"); English for the others.
    static QUrl manualUrl(const QString& language);

    QTextBrowser* browser() const { return browser_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void retranslate();
    QTextBrowser* browser_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* home_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace voltari::app
