/*
 * Prints a model as a paged table. widthsAt measures each column from its caption and up to 100
 * sample rows, bandsOf groups the columns into runs that fit the page width, and print draws every
 * page straight from the model. print reads the printer's page layout and resolution, so setupPage
 * and chooseOrientation must set the printer before print is called. chooseOrientation and
 * columnBands measure at 96 dpi, while print measures again at the printer's resolution, so its
 * bands can differ from columnBands.
 */
#include "services/grid_report.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <vector>

namespace voltari::app {
namespace {

// Thousandths of an inch, as the report link keeps its page.
constexpr double kPageWidth = 8500, kPageHeight = 11000, kMargin = 500;
// The header gap and footer band in thousandths of an inch; print turns them into device pixels by
// dividing by 1000 and multiplying by the dpi.
constexpr double kHeader = 106, kFooter = 250;

// Splits the columns into runs [first, last) whose widths fit `width`; a column wider than
// the page has a run of its own.
std::vector<std::pair<int, int>> bandsOf(const std::vector<double>& widths, double width) {
    // With widths {300, 400, 500} and a width of 800: 300 + 400 fits, then 700 + 500 does not, so
    // the bands are (0, 2) and (2, 3).
    std::vector<std::pair<int, int>> bands;
    int first = 0;
    double used = 0;
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
        const double w = widths[static_cast<std::size_t>(c)];
        // The c > first test means a band always holds at least one column: a column wider than
        // `width` still opens a band, and the next column closes it.
        if (c > first && used + w > width) {
            bands.emplace_back(first, c);
            first = c;
            used = 0;
        }
        used += w;
    }
    // An empty list of widths still gives the one band (0, 0), so print always has a band to
    // index.
    if (first < static_cast<int>(widths.size()) || bands.empty())
        bands.emplace_back(first, static_cast<int>(widths.size()));
    return bands;
}

// The size is set in pixels, not points, so print's dpi/96 scale alone decides how large the text
// is on paper.
QFont pixelFont(const char* family, int pixels, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

}  // namespace

GridReport::GridReport(const QAbstractItemModel& model, QString title)
    : model_(model), title_(std::move(title)) {}

void GridReport::setupPage(QPrinter& printer) {
    // 8500 by 11000 thousandths is 8.5 by 11 inches; ExactMatch keeps the size from being matched
    // to a nearby named size.
    printer.setPageSize(QPageSize(QSizeF(kPageWidth / 1000, kPageHeight / 1000), QPageSize::Inch,
                                  QString(), QPageSize::ExactMatch));
    printer.setPageMargins(
        QMarginsF(kMargin / 1000, kMargin / 1000, kMargin / 1000, kMargin / 1000),
        QPageLayout::Inch);
    printer.setDocName(QStringLiteral("VOLTARI"));
}

std::vector<double> GridReport::widthsAt(double scale, double pageWidth) const {
    const QFont bodyFont = pixelFont("Times New Roman", std::max(1, int(11 * scale)));
    const QFont boldBody = pixelFont("Times New Roman", std::max(1, int(11 * scale)), true);
    const QFontMetricsF fm(bodyFont);
    const QFontMetricsF bold(boldBody);
    const int columns = model_.columnCount();
    // Only the first 100 rows are measured, so sizing costs the same for any table; a longer text
    // further down is elided when drawn.
    const int sample = std::min(model_.rowCount(), 100);
    // The widest digit stands for every character of a field that must stay whole.
    double digit = 0;
    for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, fm.horizontalAdvance(QChar(d)));
    std::vector<double> widths(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        const Column layout = c < static_cast<int>(columns_.size())
                                  ? columns_[static_cast<std::size_t>(c)]
                                  : Column{};
        double w = bold.horizontalAdvance(model_.headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < sample; ++r)
            w = std::max(w, fm.horizontalAdvance(model_.index(r, c).data().toString()));
        // For example, 10 characters with a widest digit of 7 px make the column at least 70 px
        // wide.
        if (layout.keepWhole) w = std::max(w, layout.chars * digit);
        w += 8 * scale;
        // A long text must not squeeze every other column; it is cut instead. What must stay
        // whole keeps its width, up to a whole page.
        widths[static_cast<std::size_t>(c)] =
            std::min(w, layout.keepWhole ? pageWidth : pageWidth / 3);
    }
    return widths;
}

std::vector<double> GridReport::naturalWidths() const {
    // The cap is the landscape printable width: (11000 - 1000) / 1000 * 96 = 960 px.
    return widthsAt(1.0, (kPageHeight - 2 * kMargin) / 1000 * 96);
}

void GridReport::chooseOrientation(QPrinter& printer) const {
    double total = 0;
    for (double w : naturalWidths()) total += w;
    // Portrait printable width: (8500 - 1000) / 1000 * 96 = 720 px; a total above it turns the
    // page to landscape.
    const double portrait = (kPageWidth - 2 * kMargin) / 1000 * 96;
    printer.setPageOrientation(total > portrait ? QPageLayout::Landscape : QPageLayout::Portrait);
}

std::vector<std::pair<int, int>> GridReport::columnBands(double pageWidth) const {
    return bandsOf(naturalWidths(), pageWidth);
}

bool GridReport::print(QPrinter& printer, const std::function<bool(int, int)>& progress) {
    QPainter p;
    if (!p.begin(&printer)) return false;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double dpi = printer.resolution();
    // Fonts in pixels of a 96-dpi screen, scaled to the printer.
    const double scale = dpi / 96.0;
    const QFont headFont = pixelFont("Tahoma", std::max(1, int(11 * scale)));
    const QFont titleFont = pixelFont("Times New Roman", std::max(1, int(19 * scale)), true);
    const QFont bodyFont = pixelFont("Times New Roman", std::max(1, int(11 * scale)));
    const QFont boldBody = pixelFont("Times New Roman", std::max(1, int(11 * scale)), true);
    const double headerH = kHeader / 1000 * dpi + QFontMetricsF(headFont).height();
    const double footerH = kFooter / 1000 * dpi;
    const double rowH = QFontMetricsF(bodyFont).height() * 1.3;
    const double titleH = QFontMetricsF(titleFont).height() * 1.5;

    const int rows = model_.rowCount();
    const std::vector<double> widths = widthsAt(scale, page.width());
    const std::vector<std::pair<int, int>> bands = bandsOf(widths, page.width());
    const QFontMetricsF fm(bodyFont);

    const double bodyTop = headerH + titleH + rowH;
    // At least one row per page, even when a row is taller than the space left for the body.
    const int perPage = std::max(1, int((page.height() - bodyTop - footerH) / rowH));
    // This rounds up, with at least one slice, so an empty model still prints one page per band,
    // with its header and captions.
    const int slices = std::max(1, (rows + perPage - 1) / perPage);
    const int pages = slices * static_cast<int>(bands.size());
    const QString stamp = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);

    for (int pageNo = 0; pageNo < pages; ++pageNo) {
        // Called before each page is drawn; a false answer ends the painter and leaves the pages
        // already drawn.
        if (progress && !progress(pageNo, pages)) {
            p.end();
            return false;
        }
        if (pageNo > 0) printer.newPage();
        // Pages run over every band of a slice before the next slice: with 2 bands and 3 slices
        // there are 6 pages, and page 3 is slice 1, band 1.
        const int slice = pageNo / static_cast<int>(bands.size());
        const auto [firstColumn, endColumn] =
            bands[static_cast<std::size_t>(pageNo) % bands.size()];
        p.setFont(headFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, page.width(), headerH), Qt::AlignLeft | Qt::AlignTop, title_);
        p.drawText(QRectF(0, 0, page.width(), headerH), Qt::AlignRight | Qt::AlignTop, stamp);
        p.setFont(titleFont);
        p.drawText(QRectF(0, headerH, page.width(), titleH), Qt::AlignHCenter | Qt::AlignVCenter,
                   title_);
        // Column captions.
        double x = 0;
        const double captionTop = headerH + titleH;
        p.setFont(boldBody);
        for (int c = firstColumn; c < endColumn; ++c) {
            const QRectF cell(x, captionTop, widths[static_cast<std::size_t>(c)], rowH);
            p.fillRect(cell, QColor(225, 225, 225));
            p.drawRect(cell);
            p.drawText(cell.adjusted(3 * scale, 0, -3 * scale, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       model_.headerData(c, Qt::Horizontal).toString());
            x += widths[static_cast<std::size_t>(c)];
        }
        p.setFont(bodyFont);
        const int first = slice * perPage;
        const int last = std::min(rows, first + perPage);
        for (int r = first; r < last; ++r) {
            const double y = bodyTop + (r - first) * rowH;
            x = 0;
            for (int c = firstColumn; c < endColumn; ++c) {
                const QModelIndex i = model_.index(r, c);
                const QRectF cell(x, y, widths[static_cast<std::size_t>(c)], rowH);
                p.drawRect(cell);
                QString text = i.data().toString();
                const QVariant check = i.data(Qt::CheckStateRole);
                // A check state replaces the display text: "X" when checked, blank otherwise.
                if (check.isValid())
                    text = check.value<Qt::CheckState>() == Qt::Checked ? QStringLiteral("X")
                                                                        : QString();
                const QVariant align = i.data(Qt::TextAlignmentRole);
                const int flags =
                    align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
                // The text is elided to the cell's width less its 3 * scale padding on each side,
                // so it never crosses the cell's border.
                p.drawText(cell.adjusted(3 * scale, 0, -3 * scale, 0), flags,
                           fm.elidedText(text, Qt::ElideRight, cell.width() - 6 * scale));
                x += widths[static_cast<std::size_t>(c)];
            }
        }
        p.setFont(headFont);
        p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH),
                   Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("%1 / %2").arg(pageNo + 1).arg(pages));
    }
    // The final report's answer is ignored, since no page is left to stop.
    if (progress) progress(pages, pages);
    p.end();
    return true;
}

}  // namespace voltari::app
