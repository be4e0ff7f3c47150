// ExpressionEdit: a line for an xBase expression that completes the word under the cursor
// from the table's field names and the function names, and shows a compile error at its
// place (the text from the faulty column on marked, the message as the tool tip).
#pragma once

#include <QLineEdit>
#include <QStringList>

class QCompleter;
class QStringListModel;

namespace voltari::app {

class ExpressionEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit ExpressionEdit(QWidget* parent = nullptr);

    // The names offered: fields as they are, functions with their opening parenthesis.
    void setNames(const QStringList& fields, const QStringList& functions);
    QCompleter* completer() const { return completer_; }
    // The word being typed at the cursor (letters, digits and "_" before it).
    QString wordAtCursor() const;
    // Marks the error: the cursor goes to the 1-based column (0: unknown) and the edit turns
    // red with the message as its tool tip; clearError takes it back.
    void showError(int column, const QString& message);
    void clearError();
    bool hasError() const { return error_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void complete();
    void insertCompletion(const QString& name);

    QCompleter* completer_ = nullptr;
    QStringListModel* names_ = nullptr;
    bool error_ = false;
};

}  // namespace voltari::app
