// StructureEditor: the field-list editor of New Table and Modify Structure: the table's kind
// and code page, its fields in a list, and the chosen field's name, type, width, decimals and
// (Visual FoxPro) nullable flag beside it, with buttons to add, remove and move fields.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QWidget>

#include "table/field_list_model.h"

namespace voltari::app {

class StructureEditor : public QWidget {
    Q_OBJECT
  public:
    // `pages`: the code pages offered; `noPage` puts a first choice of none before them.
    StructureEditor(const QStringList& pages, bool noPage, QWidget* parent = nullptr);

    FieldListModel& model() { return model_; }
    void setKind(TableKind kind);
    TableKind kind() const;
    void setCodePage(const QString& page);
    // The chosen code page; empty for none.
    QString codePage() const;
    // The field in the form (-1: none).
    int currentRow() const;
    void setCurrentRow(int row);

    QComboBox* cbKind = nullptr;
    QComboBox* cbCodePage = nullptr;
    QTableView* grFields = nullptr;
    QLineEdit* edName = nullptr;
    QComboBox* cbType = nullptr;
    QSpinBox* spWidth = nullptr;
    QSpinBox* spDecimals = nullptr;
    QCheckBox* cbNullable = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;

  Q_SIGNALS:
    // The fields, kind or code page changed.
    void changed();

  private:
    void fillTypes();
    // The form shows the current field; while it is filled its edits write nothing.
    void showCurrent();
    void takeForm();

    FieldListModel model_;
    bool filling_ = false;
};

}  // namespace voltari::app
