// TextExportWriter: the export into a CSV or JSON Lines file, in the form the command line's
// dump writes (so that an import reads it back): a header row of field names and RFC 4180
// quoting for CSV; one object per record with "_recno" and "_deleted" for JSON Lines. Dates
// are ISO texts, logicals true or false, binary memos base64, a blank value null (an empty
// cell).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "exchange/export_writer.h"

namespace voltari {

class TextExportWriter : public ExportWriter {
  public:
    enum class Form { Csv, JsonLines };
    TextExportWriter(Form form, const std::string& path);
    ~TextExportWriter() override;

    void begin(const ExportShape& shape) override;
    void row(std::int64_t recno, const std::vector<ExportValue>& values) override;
    void finish() override;
    // The deletion mark of the record the next row() writes (JSON Lines keeps it).
    void setDeleted(bool deleted) { deleted_ = deleted; }

  private:
    void write(const std::string& text);
    // The value as JSON; false for null.
    bool appendJson(const ExportColumn& c, const ExportValue& v, std::int64_t recno);

    Form form_;
    std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::vector<ExportColumn> columns_;
    std::string line_;
    std::string cell_;
    bool deleted_ = false;
};

}  // namespace voltari
