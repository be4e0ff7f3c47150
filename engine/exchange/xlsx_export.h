// Export as an Excel workbook: a header row (bold, frozen, with an autofilter), numbers as
// numbers shown with the field's decimals, dates as dates, logicals as TRUE/FALSE, memos as
// text cut at a cell's 32,767 characters (with a warning), column widths from the fields.
// Rows beyond what a sheet holds continue on the next sheet, under the header again.
#pragma once

#include <map>
#include <string>

#include "exchange/export_writer.h"

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace voltari {

class XlsxExport : public ExportWriter {
  public:
    // Excel's rows per sheet, the header row included.
    static constexpr std::uint32_t kSheetRows = 1048576;
    static constexpr std::size_t kCellCharacters = 32767;

    explicit XlsxExport(std::string path, std::uint32_t sheetRows = kSheetRows);
    ~XlsxExport() override;
    void begin(const ExportShape& shape) override;
    void row(std::int64_t recno, const std::vector<ExportValue>& values) override;
    void finish() override;

  private:
    void newSheet();
    void closeSheet();
    lxw_format* numberFormat(int decimals);
    void check(int error);
    void text(std::int64_t recno, const ExportColumn& c, std::uint16_t col, const std::string& t);

    std::string path_;
    std::uint32_t sheetRows_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* dateTime_ = nullptr;
    std::map<int, lxw_format*> numbers_;
    ExportShape shape_;
    std::uint32_t row_ = 0;
    int sheets_ = 0;
    std::string cut_;
};

}  // namespace voltari
