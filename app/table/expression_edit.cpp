/*
 * Provides a line edit for expressions that pops up completions for the word left of the cursor
 * and marks compile errors. Each user edit clears any shown error and then recomputes the
 * completion list. A chosen completion replaces that word in place. setNames must be called before
 * anything can be offered.
 */
#include "table/expression_edit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

namespace voltari::app {
namespace {

bool wordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

ExpressionEdit::ExpressionEdit(QWidget* parent) : QLineEdit(parent) {
    names_ = new QStringListModel(this);
    completer_ = new QCompleter(names_, this);
    completer_->setWidget(this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setModelSorting(QCompleter::UnsortedModel);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &ExpressionEdit::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, [this] {
        clearError();
        complete();
    });
}

void ExpressionEdit::setNames(const QStringList& fields, const QStringList& functions) {
    QStringList all = fields;
    // The "(" is part of the offered text, so picking a function leaves the cursor inside its
    // argument list; fields come first, and the unsorted model keeps this order.
    for (const QString& f : functions) all << f + u'(';
    names_->setStringList(all);
}

QString ExpressionEdit::wordAtCursor() const {
    const QString t = text();
    // Walks back only from the cursor: in "a+fo|o" the word is "fo", and the "o" after the cursor
    // is not part of it.
    int start = cursorPosition();
    while (start > 0 && wordChar(t[start - 1])) --start;
    return t.mid(start, cursorPosition() - start);
}

void ExpressionEdit::complete() {
    const QString word = wordAtCursor();
    // A number is no name; a word starts with a letter or "_".
    if (word.isEmpty() || word[0].isDigit()) {
        completer_->popup()->hide();
        return;
    }
    completer_->setCompletionPrefix(word);
    if (completer_->completionCount() == 0) {
        completer_->popup()->hide();
        return;
    }
    QRect rect = cursorRect();
    // The popup is as wide as its widest entry plus 24 pixels of room, anchored at the cursor.
    rect.setWidth(completer_->popup()->sizeHintForColumn(0) + 24);
    completer_->complete(rect);
}

void ExpressionEdit::insertCompletion(const QString& name) {
    const QString word = wordAtCursor();
    const int end = cursorPosition();
    QString t = text();
    // Matching ignores case, so a typed "up" with the name "UPPER(" becomes "UPPER(" and the
    // cursor lands at 0 - 2 + 2 + 6 = 6, just after the parenthesis.
    t.replace(end - word.size(), word.size(), name);
    setText(t);
    setCursorPosition(end - static_cast<int>(word.size()) + static_cast<int>(name.size()));
}

void ExpressionEdit::keyPressEvent(QKeyEvent* event) {
    // While the list shows, Enter and Tab take its choice instead of applying the line.
    if (completer_->popup()->isVisible()) {
        switch (event->key()) {
            case Qt::Key_Enter:
            case Qt::Key_Return:
            case Qt::Key_Tab:
            case Qt::Key_Escape:
                // Ignored keys stay with the completer, which closes the popup on Escape.
                event->ignore();
                return;
            default:
                break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void ExpressionEdit::showError(int column, const QString& message) {
    error_ = true;
    setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #c0392b;background:#fdecea;}"));
    setToolTip(message);
    if (column > 0) {
        // Column 3 of "A + B" selects "+ B" (start 2, length 3); a column past the end clamps to
        // an empty selection at the end, and column 0 leaves the selection as it is.
        const int at = std::min(column - 1, static_cast<int>(text().size()));
        setSelection(at, static_cast<int>(text().size()) - at);
    }
}

void ExpressionEdit::clearError() {
    // Returns early so that a keystroke with no error shown keeps whatever style sheet the edit
    // has.
    if (!error_) return;
    error_ = false;
    setStyleSheet(QString());
    setToolTip(QString());
}

}  // namespace voltari::app
