/*
 * Shows one memo or blob value on one of three pages of a stacked widget: a plain-text editor, a
 * scrolled image label or a read-only hex view. showText or showBinary picks the page and sets
 * mode_, and mode_ then decides what modified, updateInfo and saveAs do. bytes_ keeps the stored
 * value for the size line and for Save As; codePage_ holds the name shown beside a text's size.
 * Save As gets its path from askSavePath or a file dialog and writes through QSaveFile, so a
 * failed write leaves an existing file untouched.
 */
#include "dialogs/memo_dialog.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "services/texts.h"

namespace voltari::app {
namespace {

const WindowTexts T("frmMemo");

// Formats a count with the user's locale grouping; in an English locale, 262144 becomes "262,144".
QString count(qsizetype n) {
    return QLocale().toString(static_cast<qlonglong>(n));
}

}  // namespace

MemoDialog::MemoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmMemo"));
    setSizeGripEnabled(true);
    pages_ = new QStackedWidget(this);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("edMemo"));
    hex_ = new QPlainTextEdit(this);
    hex_->setObjectName(QStringLiteral("edHex"));
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the offset, hex and character columns aligned.
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("lblImage"));
    image_->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(image_);
    // The label is resized along with the viewport, so its centred alignment places a smaller
    // picture in the middle.
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Dark);
    // Page order is editor, image, hex. Pages are always chosen by widget, never by index.
    pages_->addWidget(editor_);
    pages_->addWidget(scroll_);
    pages_->addWidget(hex_);
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("lblMemoInfo"));
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wrap_ = new QCheckBox(T("wrap"), this);
    wrap_->setObjectName(QStringLiteral("cbWrap"));
    // Starts checked to match the editor's default WidgetWidth wrapping.
    wrap_->setChecked(true);
    saveAs_ = new QPushButton(T("saveAs"), this);
    saveAs_->setObjectName(QStringLiteral("btnSaveAs"));
    // Not auto-default, so it does not become the default button when it takes focus and Enter
    // does not save a file.
    saveAs_->setAutoDefault(false);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->addButton(saveAs_, QDialogButtonBox::ActionRole);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(info_, 1);
    bottom->addWidget(wrap_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);
    layout->addWidget(buttons_);

    connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
        editor_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, &MemoDialog::updateInfo);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveAs_, &QPushButton::clicked, this, &MemoDialog::saveAsClicked);
    resize(640, 440);
}

void MemoDialog::showText(const QString& title, const QString& text, const QByteArray& stored,
                          const QString& codePage, bool readOnly) {
    mode_ = Mode::Text;
    bytes_ = stored;
    codePage_ = codePage;
    setWindowTitle(title);
    pages_->setCurrentWidget(editor_);
    {
        // Blocked so that textChanged does not call updateInfo before the modified flag is reset
        // below; updateInfo runs once, explicitly, at the end.
        const QSignalBlocker quiet(editor_);
        editor_->setPlainText(text);
    }
    // Cleared so that a freshly shown text counts as unedited. modified() then drives both the
    // size line and what Save As writes.
    editor_->document()->setModified(false);
    editor_->setReadOnly(readOnly);
    wrap_->show();
    // A read-only text has no Ok button, and its Cancel reads as Close.
    buttons_->button(QDialogButtonBox::Ok)->setVisible(!readOnly);
    buttons_->button(QDialogButtonBox::Cancel)->setText(readOnly ? T("close") : T("cancel"));
    updateInfo();
    editor_->setFocus();
}

void MemoDialog::showBinary(const QString& title, const QByteArray& bytes) {
    // codePage_ and the editor are left as they were. mode_ is set below once the bytes have been
    // probed.
    bytes_ = bytes;
    setWindowTitle(title);
    wrap_->hide();
    buttons_->button(QDialogButtonBox::Ok)->hide();
    buttons_->button(QDialogButtonBox::Cancel)->setText(T("close"));
    // The image is probed from bytes_ in memory. The buffer and the reader are local and finished
    // with before the method returns.
    QBuffer buffer(&bytes_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    // An empty format means Qt recognised no image type, so read is not tried. A recognised image
    // that fails to load also gives a null QImage and falls through to the hex view.
    const QImage picture = format.isEmpty() ? QImage() : reader.read();
    if (!picture.isNull()) {
        mode_ = Mode::Image;
        image_->setPixmap(QPixmap::fromImage(picture));
        pages_->setCurrentWidget(scroll_);
        // imageInfo takes, in order, the upper-cased format such as "PNG", the width, the height
        // and the byte count.
        info_->setText(T("imageInfo")
                           .arg(QString::fromLatin1(format).toUpper())
                           .arg(picture.width())
                           .arg(picture.height())
                           .arg(count(bytes_.size())));
        return;
    }
    mode_ = Mode::Hex;
    // Only the first kHexLimit bytes are dumped; the info line below says when the value is
    // longer.
    hex_->setPlainText(hexDump(bytes_, kHexLimit));
    // A whole line shows: offset, sixteen bytes and their characters.
    const QFontMetrics fm(hex_->font());
    // Each dump line is 78 characters: 8 offset, 2 spaces, 48 for the bytes, 1 group space, " |",
    // 16 characters and "|". The width of 80 digits, plus the scroll bar and 12 pixels, fits one
    // whole line.
    hex_->setMinimumWidth(fm.horizontalAdvance(QString(80, QLatin1Char('0'))) +
                          hex_->verticalScrollBar()->sizeHint().width() + 12);
    pages_->setCurrentWidget(hex_);
    // For example, a 300000-byte value gets hexInfoCut with "300,000" and "262,144" in an English
    // locale.
    info_->setText(bytes_.size() > kHexLimit
                       ? T("hexInfoCut").arg(count(bytes_.size()), count(kHexLimit))
                       : T("hexInfo").arg(count(bytes_.size())));
}

QString MemoDialog::text() const {
    return editor_->toPlainText();
}

bool MemoDialog::modified() const {
    // Only the text page can be edited, so an Image or Hex value never counts as modified.
    return mode_ == Mode::Text && editor_->document()->isModified();
}

void MemoDialog::updateInfo() {
    // The image and hex pages set their info line in showBinary; this line is computed only in
    // text mode.
    if (mode_ != Mode::Text) return;
    // Unedited, it shows the character count and the stored byte count. Edited, it shows only the
    // characters, because the stored bytes no longer match the text.
    const QString size =
        modified() ? T("textInfoEdited").arg(count(editor_->toPlainText().size()))
                   : T("textInfo").arg(count(editor_->toPlainText().size()), count(bytes_.size()));
    // "cp866" reads as "code page 866".
    QString page = codePage_;
    // "CP1251" becomes "1251". A name without the prefix stays whole, and an empty name shows no
    // code page at all.
    if (page.startsWith(QLatin1String("cp"), Qt::CaseInsensitive)) page = page.mid(2);
    info_->setText(page.isEmpty() ? size : T("withCodePage").arg(size, page));
}

QString MemoDialog::hexDump(const QByteArray& bytes, qsizetype limit) {
    QString out;
    const qsizetype shown = std::min(bytes.size(), limit);
    // Reserves 78 characters for each full line plus room for one partial line; for 40 bytes that
    // is 2*78+80 = 236. The reserve only avoids regrowth.
    out.reserve(shown / 16 * 78 + 80);
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype at = 0; at < shown; at += 16) {
        // The offset is 8 uppercase hex digits padded with zeros, so offset 16 becomes "00000010".
        out += QStringLiteral("%1  ").arg(at, 8, 16, QLatin1Char('0')).toUpper();
        QString chars;
        for (qsizetype i = 0; i < 16; ++i) {
            // Past the end of a short last line, three spaces per missing byte keep the character
            // column aligned.
            if (at + i < shown) {
                const auto b = static_cast<unsigned char>(bytes[at + i]);
                out += QLatin1Char(digits[b >> 4]);
                out += QLatin1Char(digits[b & 15]);
                out += QLatin1Char(' ');
                // Only bytes 32 to 126 show as themselves; every other byte shows as '.'.
                chars += b >= 32 && b < 127 ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
            } else {
                out += QStringLiteral("   ");
            }
            // An extra space after the eighth byte splits each row into two groups of eight.
            if (i == 7) out += QLatin1Char(' ');
        }
        out += QLatin1String(" |") + chars + QLatin1String("|\n");
    }
    return out;
}

bool MemoDialog::saveAs(const QString& path) {
    error_.clear();
    // A text edited here is saved as shown; otherwise the stored bytes as they are.
    const QByteArray data = modified() ? editor_->toPlainText().toUtf8() : bytes_;
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit. A failed open, a short write or a failed
    // commit leaves the target as it was and the reason in error_.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error_ = file.errorString();
        return false;
    }
    return true;
}

void MemoDialog::saveAsClicked() {
    const QString path =
        askSavePath ? askSavePath() : QFileDialog::getSaveFileName(this, T("saveAsTitle"));
    // An empty path means the user cancelled, and nothing is written.
    if (path.isEmpty()) return;
    // The failure replaces the info line's size text until updateInfo runs again.
    if (!saveAs(path)) info_->setText(T("saveFailed").arg(path, error_));
}

}  // namespace voltari::app
