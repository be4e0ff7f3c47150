// MemoDialog: one memo or blob value of a record at full size. A text memo opens in a
// multi-line editor (word wrap on or off) with its size and the table's code page; a binary
// value shows as a picture when it holds one Qt reads (PNG, JPEG, BMP, GIF), else as a hex
// view. Save As writes the value's bytes as the table stores them (a text in the table's
// code page), or a text edited here in UTF-8. The dialog only shows and collects: the table window writes an edited text through
// the row's post.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace voltari::app {

class MemoDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Text, Image, Hex };

    explicit MemoDialog(QWidget* parent = nullptr);

    // A text memo: its decoded text and stored bytes (for the size and Save As).
    void showText(const QString& title, const QString& text, const QByteArray& stored,
                  const QString& codePage, bool readOnly);
    // A binary value: a picture when the bytes hold one, else the hex view.
    void showBinary(const QString& title, const QByteArray& bytes);

    Mode mode() const { return mode_; }
    QString text() const;
    bool modified() const;
    const QByteArray& bytes() const { return bytes_; }
    // Writes the value's bytes to `path`; false (with the reason in errorText) when it could
    // not.
    bool saveAs(const QString& path);
    QString errorText() const { return error_; }
    // The hex view's text: offset, sixteen bytes, their printable characters.
    static QString hexDump(const QByteArray& bytes, qsizetype limit);

    // Replaces the file dialog of Save As (tests); returns the path, empty to cancel.
    std::function<QString()> askSavePath;

    QPlainTextEdit* editor() const { return editor_; }
    QPlainTextEdit* hexView() const { return hex_; }
    QLabel* imageLabel() const { return image_; }
    QLabel* infoLabel() const { return info_; }
    QCheckBox* wrapBox() const { return wrap_; }
    QPushButton* saveAsButton() const { return saveAs_; }

    // Bytes the hex view shows at most; Save As writes them all.
    static constexpr qsizetype kHexLimit = 256 * 1024;

  private:
    void saveAsClicked();
    void updateInfo();

    Mode mode_ = Mode::Text;
    QByteArray bytes_;
    QString codePage_;
    QString error_;
    QStackedWidget* pages_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QPlainTextEdit* hex_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* info_ = nullptr;
    QCheckBox* wrap_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace voltari::app
