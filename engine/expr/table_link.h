// A table's fields and functions in expressions: the table's link ExpLink.
//
// xbTableLink makes a table's link on first use and hangs it on the table (XBO_dBaseFld owns
// it, see expLinkHolder, and passes on changes of its translation flag): six
// table functions (RECNO, DELETED, BOF, EOF, TYPE, FIELDNO) and one field variable per field,
// registered as NAME and as ALIAS.NAME, so «CUSTNO», «CUST.CUSTNO» and «CUST->CUSTNO» reach
// the same field. Library functions and the variables TRUE, FALSE and PI are found first.
//
// Field variables read the record that RecordArea designates at the moment of evaluation:
//
//   TYPE      RESULT      VALUE
//   C         rtText      the raw field text, blanks included
//   D         rtDate      the day number; 0 for an empty date
//   F, N      rtFloat     xbNumberGetN
//   L         rtBoolean   xbLogicGetN
//   M         rtText      the memo's text up to its first NUL byte
//   other     rtMemo      the raw field text
//
// The link holds plain pointers to its table: the table owns the link and outlives it.
#pragma once

#include <memory>

#include "expr/registry.h"

namespace voltari {

class CodePage;
class XBO_dBaseFld;

// Field variables answer this kind; EnumerateType(kXbTableFieldKind) lists the fields an
// expression uses.
inline constexpr int kXbTableFieldKind = 17;

// Builds the link of an open table: TranslateOEM from `translate`, the six table functions,
// then one field variable per field in descriptor order.
std::unique_ptr<TxbExpUserLink> xbCreateTableLink(XBO_dBaseFld& table, bool translate);

// The table's own link, made on first call with the table's translation flag.
TxbExpUserLink* xbTableLink(XBO_dBaseFld& table);

// The code page of the table's texts, in which expressions and searches map case: the one
// named with xbSetTableTextCodePage, else the one the language driver byte names, else the
// engine-wide OEM page (ANSI when the table's texts are not translated).
const CodePage& xbTableTextCodePage(XBO_dBaseFld& table);
// Names the page when the file does not (or names it wrongly); null returns to the rule.
void xbSetTableTextCodePage(XBO_dBaseFld& table, const CodePage* page);

}  // namespace voltari
