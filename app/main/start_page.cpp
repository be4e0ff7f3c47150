/*
 * Builds the start page: a header with logo, title and tagline, an Open button, a list of recent
 * tables with a placeholder label for when it is empty, and a drop zone, all in one column centred
 * in the window. The constructor only creates widgets and wires signals, then calls retranslate,
 * which fills every caption and rebuilds the list through setRecent from the stored paths_. A
 * click or activation on a recent row emits recentChosen with the full path kept in the row's
 * data, and the Open button is forwarded as openRequested. tablePaths only filters dropped URLs;
 * the page itself neither opens files nor decides when to highlight the drop zone.
 */
#include "main/start_page.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "services/icons.h"
#include "services/texts.h"

namespace voltari::app {
namespace {

// Every caption on this page is looked up through T with a key under "frmStart", in retranslate
// and in setRecent's missing-file tooltip.
const WindowTexts T("frmStart");

}  // namespace

StartPage::StartPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startPage"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* logo = new QLabel(this);
    logo->setPixmap(Icons::application().pixmap(56, 56));
    title_ = new QLabel(this);
    QFont big = title_->font();
    // The title uses the inherited font at twice its size, in bold.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    title_->setFont(big);
    tagline_ = new QLabel(this);
    tagline_->setForegroundRole(QPalette::PlaceholderText);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title_);
    titles->addWidget(tagline_);
    auto* head = new QHBoxLayout;
    head->setSpacing(16);
    head->addWidget(logo);
    head->addLayout(titles, 1);

    open_ = new QPushButton(Icons::themed(QStringLiteral("document-open")), QString(), this);
    open_->setObjectName(QStringLiteral("startOpen"));
    open_->setIconSize(QSize(22, 22));
    open_->setMinimumHeight(36);
    // Signal to signal: the page opens no dialog itself, the owner reacts to openRequested.
    connect(open_, &QPushButton::clicked, this, &StartPage::openRequested);
    auto* openRow = new QHBoxLayout;
    openRow->addWidget(open_);
    openRow->addStretch();

    recentCaption_ = new QLabel(this);
    QFont bold = recentCaption_->font();
    bold.setBold(true);
    recentCaption_->setFont(bold);
    recent_ = new QTreeWidget(this);
    recent_->setObjectName(QStringLiteral("recentTables"));
    recent_->setColumnCount(2);
    recent_->setRootIsDecorated(false);
    recent_->setHeaderHidden(true);
    recent_->setUniformRowHeights(true);
    recent_->setFrameShape(QFrame::NoFrame);
    recent_->setCursor(Qt::PointingHandCursor);
    recent_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    recent_->header()->setStretchLastSection(true);
    recent_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // One click opens, as links on a start page do; Enter opens the current one.
    connect(recent_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The full path comes from the UserRole data that setRecent stores in column 0, not from
        // the shown file name.
        Q_EMIT recentChosen(item->data(0, Qt::UserRole).toString());
    });
    connect(recent_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        Q_EMIT recentChosen(item->data(0, Qt::UserRole).toString());
    });
    noRecent_ = new QLabel(this);
    noRecent_->setForegroundRole(QPalette::PlaceholderText);

    drop_ = new QFrame(this);
    drop_->setObjectName(QStringLiteral("dropZone"));
    drop_->setMinimumHeight(90);
    dropText_ = new QLabel(drop_);
    dropText_->setAlignment(Qt::AlignCenter);
    dropText_->setWordWrap(true);
    dropText_->setForegroundRole(QPalette::PlaceholderText);
    auto* dropLayout = new QVBoxLayout(drop_);
    dropLayout->addWidget(dropText_);
    // Gives the frame its resting dashed border before any drag starts.
    setDropHighlight(false);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    column->addLayout(head);
    column->addSpacing(12);
    column->addLayout(openRow);
    column->addSpacing(8);
    column->addWidget(recentCaption_);
    column->addWidget(recent_);
    column->addWidget(noRecent_);
    column->addSpacing(8);
    column->addWidget(drop_);
    column->addStretch(1);
    auto* columnHolder = new QWidget(this);
    columnHolder->setLayout(column);
    // The column holder is capped at 720 pixels; the two stretches of 1 around it, with its factor
    // of 6, keep it centred when the window is wider.
    columnHolder->setMaximumWidth(720);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    outer->addWidget(columnHolder, 6);
    outer->addStretch(1);
    // Runs last so that every label exists; paths_ is still empty, so this shows the no-recent
    // label and hides the list.
    retranslate();
}

void StartPage::retranslate() {
    // The program title stays the same in every language.
    title_->setText(QStringLiteral("VOLTARI"));
    tagline_->setText(Texts::text("frmAbout", "lblLine"));
    open_->setText(T("open"));
    recentCaption_->setText(T("recent"));
    noRecent_->setText(T("noRecent"));
    dropText_->setText(T("drop"));
    // Rebuilding the list refreshes the translated "missing" tooltips on entries whose file is
    // gone.
    setRecent(paths_);
}

void StartPage::setRecent(const QStringList& paths) {
    // Kept so that retranslate can rebuild the same list later.
    paths_ = paths;
    recent_->clear();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        auto* item = new QTreeWidgetItem(recent_);
        // Column 0 holds the file name, column 1 its folder; both tooltips show the full path.
        item->setText(0, info.fileName());
        item->setIcon(0, Icons::themed(QStringLiteral("x-office-spreadsheet")));
        item->setText(1, QDir::toNativeSeparators(info.absolutePath()));
        item->setData(0, Qt::UserRole, path);
        item->setToolTip(0, QDir::toNativeSeparators(path));
        item->setToolTip(1, QDir::toNativeSeparators(path));
        item->setForeground(1, palette().brush(QPalette::PlaceholderText));
        if (!info.exists()) {
            // A table that went away stays listed (it may be on a drive not mounted now).
            QFont italic = item->font(0);
            italic.setItalic(true);
            item->setFont(0, italic);
            item->setToolTip(0, T("missing").arg(QDir::toNativeSeparators(path)));
        }
    }
    // The list is as tall as its entries, so that the drop zone sits right below them.
    const int rowHeight = std::max(recent_->sizeHintForRow(0), fontMetrics().height() + 6);
    recent_->setFixedHeight(rowHeight * static_cast<int>(std::max<qsizetype>(paths.size(), 1)) +
                            2 * recent_->frameWidth() + 4);
    // Exactly one of the list and the no-recent label is visible.
    recent_->setVisible(!paths.isEmpty());
    noRecent_->setVisible(paths.isEmpty());
}

void StartPage::setDropHighlight(bool on) {
    // The #dropZone selector matters because the QLabel inside is also a QFrame; a bare QFrame
    // rule would draw the dashed border around the text too.
    drop_->setStyleSheet(
        on ? QStringLiteral("QFrame#dropZone{border:2px dashed palette(highlight);"
                            "border-radius:10px;background:palette(alternate-base);}")
           : QStringLiteral("QFrame#dropZone{border:2px dashed palette(mid);border-radius:10px;}"));
}

// Skips URLs that are not local files. suffix() is the text after the last dot, so "a.DBF" is kept
// while "a.dbf.bak" and a name with no dot are not; whether the file exists is not checked.
QStringList StartPage::tablePaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
            paths << path;
    }
    return paths;
}

}  // namespace voltari::app
