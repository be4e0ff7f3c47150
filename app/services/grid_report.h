// GridReport: the table window's grid as a printed report (cpMainLink1): US Letter with
// half-inch margins, a page header and footer in Tahoma 11 px, the title in Times New Roman
// bold 19 px, the body in Times New Roman 11 px. Pages are drawn one by one from the model,
// so a report of a large table costs one page of rows at a time; the same drawing serves the
// preview, a printer and PDF.
#pragma once

#include <QString>
#include <functional>

class QAbstractItemModel;
class QPrinter;

namespace voltari::app {

class GridReport {
  public:
    GridReport(const QAbstractItemModel& model, QString title);
    // Sets the report's page on the printer (size, margins, orientation).
    static void setupPage(QPrinter& printer);
    // Draws every page; progress(page done, pages) returns false to stop. False when stopped
    // or when the painter could not start.
    bool print(QPrinter& printer, const std::function<bool(int, int)>& progress = {});

  private:
    const QAbstractItemModel& model_;
    QString title_;
};

}  // namespace voltari::app
