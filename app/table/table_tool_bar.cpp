/*
 * Builds the table window's filter, order and seek bar and turns what the user does in it into
 * signals; it never touches the table itself. The window pushes state in through setNames,
 * setTags, showOrder, showFilter, showError and showSeekResult. The `filling_` flag is set
 * whenever code rebuilds or reselects the order combo, so the combo's handler raises orderChosen
 * only for a choice the user made. The error label and the seek box's colour are the only state
 * the bar changes by itself.
 */
#include "table/table_tool_bar.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/texts.h"
#include "table/expression_edit.h"

namespace voltari::app {
namespace {

// The bar's texts are looked up by key in the same "frmChild" text group that the table window
// uses.
const WindowTexts T("frmChild");

// The button shows text only and stays flat until hovered. It is parented to `parent`, so Qt
// deletes it along with the bar.
QToolButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

// A sunken vertical line that sets the filter controls apart from the order and seek controls.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// The top row holds the filter controls, a separator, then order and seek. The second row holds
// only the error label, which stays hidden until showError. The closing setTags call starts the
// combo with just "natural order", and it leaves both the combo and the seek box off.
TableToolBar::TableToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tbTable"));
    auto* filterLabel = new QLabel(T("lblFilter"), this);
    filter_ = new ExpressionEdit(this);
    filter_->setObjectName(QStringLiteral("edFilter"));
    filter_->setPlaceholderText(T("filterHint"));
    filter_->setClearButtonEnabled(true);
    filter_->setMinimumWidth(220);
    filterLabel->setBuddy(filter_);
    apply_ = button(T("filterApply"), QStringLiteral("btnFilterApply"), this);
    clear_ = button(T("filterClear"), QStringLiteral("btnFilterClear"), this);
    bySelection_ = button(T("filterBySelection"), QStringLiteral("btnFilterBySelection"), this);
    bySelection_->setToolTip(T("filterBySelectionTip"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblFilterCount"));
    auto* orderLabel = new QLabel(T("lblOrder"), this);
    order_ = new QComboBox(this);
    order_->setObjectName(QStringLiteral("cbOrder"));
    order_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    order_->setMinimumContentsLength(14);
    orderLabel->setBuddy(order_);
    auto* seekLabel = new QLabel(T("lblSeek"), this);
    seek_ = new QLineEdit(this);
    seek_->setObjectName(QStringLiteral("edSeek"));
    seek_->setPlaceholderText(T("seekHint"));
    seek_->setClearButtonEnabled(true);
    seek_->setMaximumWidth(180);
    seekLabel->setBuddy(seek_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lblFilterError"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setStyleSheet(QStringLiteral("color:#a61b1b;"));
    error_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    row->addWidget(filterLabel);
    // Stretch factor 1 gives the filter line all the spare width in the row.
    row->addWidget(filter_, 1);
    row->addWidget(apply_);
    row->addWidget(clear_);
    row->addWidget(bySelection_);
    row->addWidget(count_);
    row->addWidget(separator(this));
    row->addWidget(orderLabel);
    row->addWidget(order_);
    row->addWidget(seekLabel);
    row->addWidget(seek_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    auto* errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(8, 0, 8, 4);
    errorRow->addWidget(error_);
    layout->addLayout(errorRow);

    // Enter and Apply both emit the text exactly as typed; whether it is valid is for the window
    // to find out.
    connect(filter_, &QLineEdit::returnPressed, this,
            [this] { Q_EMIT filterApplied(filter_->text()); });
    connect(apply_, &QToolButton::clicked, this, [this] { Q_EMIT filterApplied(filter_->text()); });
    // Clear empties the line first, then emits an empty expression, which asks for no filter at
    // all.
    connect(clear_, &QToolButton::clicked, this, [this] {
        filter_->clear();
        Q_EMIT filterApplied(QString());
    });
    connect(filter_, &QLineEdit::textEdited, error_, [this] { error_->hide(); });
    connect(bySelection_, &QToolButton::clicked, this, &TableToolBar::filterBySelection);
    // Each item's data holds its tag, and the natural-order item holds an empty string, so
    // choosing natural order emits "".
    connect(order_, qOverload<int>(&QComboBox::activated), this, [this](int at) {
        if (!filling_ && at >= 0) Q_EMIT orderChosen(order_->itemData(at).toString());
    });
    // Every keystroke emits the prefix so the seek is incremental; Enter sends the same text
    // again.
    connect(seek_, &QLineEdit::textEdited, this, &TableToolBar::seekTyped);
    connect(seek_, &QLineEdit::returnPressed, this, [this] { Q_EMIT seekTyped(seek_->text()); });
    setTags({}, QString());
}

void TableToolBar::setNames(const QStringList& fields, const QStringList& functions) {
    filter_->setNames(fields, functions);
}

// While the list is rebuilt, `filling_` keeps the combo's handler from emitting. With tag NAME
// keyed on "name", the label is just "NAME". With tag CUST keyed on "UPPER(NAME)", it is "CUST –
// UPPER(NAME)". The tooltip gives the index file's name, then the key with any FOR condition.
void TableToolBar::setTags(const std::vector<TableSource::IndexTag>& tags, const QString& current) {
    filling_ = true;
    order_->clear();
    order_->addItem(T("naturalOrder"), QString());
    for (const TableSource::IndexTag& t : tags) {
        // A tag named as its key says it once.
        const QString label = t.expression.compare(t.tag, Qt::CaseInsensitive) == 0
                                  ? t.tag
                                  : QStringLiteral("%1 \u2013 %2").arg(t.tag, t.expression);
        order_->addItem(label, t.tag);
        order_->setItemData(
            order_->count() - 1,
            QStringLiteral("%1\n%2").arg(
                QFileInfo(t.file).fileName(),
                t.condition.isEmpty() ? t.expression
                                      : t.expression + QStringLiteral(" FOR ") + t.condition),
            Qt::ToolTipRole);
    }
    order_->setEnabled(!tags.empty());
    order_->setToolTip(tags.empty() ? T("noIndexOpen") : QString());
    filling_ = false;
    // This runs after `filling_` is cleared, because showOrder sets and clears the flag itself.
    showOrder(current, false);
}

// For a column sort, no item is selected and the placeholder names the column order. Otherwise the
// search starts at item 1, so a tag that matches nothing leaves natural order (item 0) selected.
// Tags are matched ignoring case.
void TableToolBar::showOrder(const QString& tag, bool columnSort) {
    filling_ = true;
    if (columnSort) {
        order_->setCurrentIndex(-1);
        order_->setPlaceholderText(T("columnOrder"));
    } else {
        int at = 0;
        for (int i = 1; i < order_->count(); ++i)
            if (order_->itemData(i).toString().compare(tag, Qt::CaseInsensitive) == 0) at = i;
        order_->setCurrentIndex(at);
    }
    filling_ = false;
    // The seek box looks keys up in the tag in force.
    const bool seekable = !tag.isEmpty() && !columnSort;
    seek_->setEnabled(seekable);
    seek_->setToolTip(seekable ? T("seekTip").arg(tag) : T("seekNeedsTag"));
}

// The line takes the expression only when it lacks focus or already shows it, trimmed, so text the
// user is typing is never overwritten. Clear stays usable while the line holds text even with no
// filter on. The count is written with locale grouping, for example "1,234" of "50,000".
void TableToolBar::showFilter(const QString& expression, bool on, long long rows,
                              long long records) {
    if (!filter_->hasFocus() || filter_->text().trimmed() == expression) {
        if (filter_->text().trimmed() != expression) filter_->setText(expression);
    }
    clear_->setEnabled(on || !filter_->text().isEmpty());
    if (!on) {
        count_->clear();
        count_->hide();
        return;
    }
    count_->setText(T("filterCount").arg(QLocale().toString(rows), QLocale().toString(records)));
    count_->show();
}

// A column of 0 or less gives the message alone; a positive column is added to it through the
// filterErrorAt text.
void TableToolBar::showError(const QString& message, int column) {
    filter_->showError(column, message);
    error_->setText(column > 0 ? T("filterErrorAt").arg(message).arg(column) : message);
    error_->show();
}

void TableToolBar::clearError() {
    filter_->clearError();
    error_->clear();
    error_->hide();
}

// The box turns red only when a non-empty prefix found nothing; emptying the box restores the
// normal look.
void TableToolBar::showSeekResult(bool found) {
    seek_->setStyleSheet(found || seek_->text().isEmpty()
                             ? QString()
                             : QStringLiteral("QLineEdit{background:#fdecea;}"));
}

}  // namespace voltari::app
