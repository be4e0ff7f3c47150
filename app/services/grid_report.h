// GridReport: the table window's grid as a printed report (cpMainLink1): US Letter with
// half-inch margins, a page header and footer in Tahoma 11 px, the title (the table's name) in
// Times New Roman bold 19 px, the body in Times New Roman 11 px. Columns keep their natural
// widths: a table wider than the page turns it to landscape, and columns that still do not
// fit continue on further pages (all bands of one slice of rows, then the next slice);
// numbers and dates are never cut, long texts are. Pages are drawn one by one from the model,
// so a report of a large table costs one page of rows at a time; the same drawing serves the
// preview, a printer and PDF.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QPrinter;

namespace voltari::app {

class GridReport {
  public:
    // What the report must know of a column beyond its texts.
    struct Column {
        int chars = 0;           // the field's width in characters
        bool keepWhole = false;  // numbers, dates and logicals are never cut
    };

    GridReport(const QAbstractItemModel& model, QString title);
    // The fields behind the model's columns, in column order; without them every column
    // is sized from its texts.
    void setColumns(std::vector<Column> columns) { columns_ = std::move(columns); }
    // Sets the report's page on the printer (size, margins, portrait).
    static void setupPage(QPrinter& printer);
    // Turns the page to landscape when the columns are wider than a portrait page.
    void chooseOrientation(QPrinter& printer) const;
    // The columns' widths at 96 dots per inch, before any spreading over pages.
    std::vector<double> naturalWidths() const;
    // Groups of columns that each fit `pageWidth` (at 96 dpi): one group when all fit.
    std::vector<std::pair<int, int>> columnBands(double pageWidth) const;
    // Draws every page; progress(page done, pages) returns false to stop. False when stopped
    // or when the painter could not start.
    bool print(QPrinter& printer, const std::function<bool(int, int)>& progress = {});

  private:
    std::vector<double> widthsAt(double scale, double pageWidth) const;

    const QAbstractItemModel& model_;
    QString title_;
    std::vector<Column> columns_;
};

}  // namespace voltari::app
