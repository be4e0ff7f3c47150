/*
 * Parses delimited rows straight from the stream's buffer, one byte at a time. get and peek give a
 * byte as 0 to 255, or -1 at the end, and get also counts line feeds. next builds a row cell by
 * cell, quoted or not, and every malformed input throws through bad with the current line number.
 */
#include "exchange/csv_reader.h"

#include "exchange/exchange_error.h"

namespace voltari {

CsvReader::CsvReader(std::istream& in, char delimiter) : buf_(in.rdbuf()), delimiter_(delimiter) {
    if (delimiter_ == '"' || delimiter_ == '\n' || delimiter_ == '\r')
        throw ExchangeError("the delimiter cannot be a quote or a line break");
    // A byte order mark.
    if (peek() == 0xEF) {
        get();
        // If the first byte is 0xEF, the next two must complete the mark; any other bytes throw.
        if (get() != 0xBB || get() != 0xBF) bad("the input starts with a damaged byte order mark");
    }
}

int CsvReader::get() {
    const int c = buf_->sbumpc();
    // Line feeds inside quoted cells are counted as well, so lineNo_ follows physical lines, not
    // rows.
    if (c == '\n') ++lineNo_;
    return c == std::streambuf::traits_type::eof() ? -1 : static_cast<unsigned char>(c);
}

int CsvReader::peek() {
    const int c = buf_->sgetc();
    return c == std::streambuf::traits_type::eof() ? -1 : static_cast<unsigned char>(c);
}

void CsvReader::bad(const std::string& what) const {
    throw ExchangeError("CSV line " + std::to_string(lineNo_) + ": " + what);
}

bool CsvReader::next(std::vector<std::string>& cells) {
    cells.clear();
    // Input that ends right after a line break gives no further row.
    if (peek() < 0) return false;
    // Taken before the row is read, so a row whose quoted cells span several lines reports the
    // line it starts on.
    rowLine_ = lineNo_;
    std::string cell;
    while (true) {
        cell.clear();
        int c = peek();
        if (c == '"') {
            get();
            while (true) {
                c = get();
                if (c < 0) bad("a quoted cell is never closed");
                if (c == '"') {
                    // Inside quotes, a doubled quote is one literal quote; a single quote closes
                    // the cell.
                    if (peek() == '"') {
                        get();
                        cell += '"';
                        continue;
                    }
                    break;
                }
                cell += static_cast<char>(c);
            }
            c = peek();
            if (c >= 0 && c != delimiter_ && c != '\n' && c != '\r')
                bad("text after a closing quote");
        } else {
            while ((c = peek()) >= 0 && c != delimiter_ && c != '\n' && c != '\r') {
                if (c == '"') bad("a quote inside a cell that does not start with one");
                cell += static_cast<char>(get());
            }
        }
        cells.push_back(std::move(cell));
        // The byte after a cell is the delimiter, a line break or the end. Only the delimiter
        // starts another cell, so "a,b," yields three cells, the last one empty.
        c = get();
        if (c == delimiter_) continue;
        if (c == '\r') {
            if (peek() != '\n') bad("a carriage return without a line feed outside quotes");
            get();
        }
        return true;  // end of line or of input
    }
}

}  // namespace voltari
