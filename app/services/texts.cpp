/*
 * Looks up the program's interface texts by window and key in a fixed table that holds an English
 * and a Russian text for each pair. The table becomes a hash keyed "window/key" the first time any
 * text is asked for. That hash keeps pointers into the static array, so a text is turned into a
 * QString only when it is returned. The chosen language is one process-wide string that
 * setLanguage writes and text reads: only "Russian" selects the second column, so every other
 * accepted language shows the English texts. A pair missing from the table comes back as its key,
 * so a window still shows some label.
 */
#include "services/texts.h"

#include <QHash>

namespace voltari::app {
namespace {

// One row of the table. All four members point at string literals in kEntries, so an Entry lives
// as long as the program. window and key are read with fromLatin1, so they must stay plain ASCII
// names to match what callers pass; the two texts are read with fromUtf8, which lets the Russian
// column hold Cyrillic.
struct Entry {
    // The owner's name as callers pass it to text(). The same key may appear under several
    // windows, as "IDS_3" does for frmMain, frmChild, frmFind and dmFind, and these stay apart
    // because the window is part of the lookup key.
    const char* window;
    // Needs to be unique only within its window; text() returns this name itself when the pair is
    // not in the table.
    const char* key;
    // Returned for every language except Russian. Some texts carry %1-style placeholders and
    // others %d or %s; text() fills neither, so the caller must format each key in the style its
    // text uses.
    const char* english;
    // Returned only while the current language is exactly "Russian".
    const char* russian;
};

// clang-format off
const Entry kEntries[] = {
    // Main window.
    {"frmMain", "Caption", "VOLTARI", "VOLTARI"},
    {"frmMain", "packQuestion", "Are you sure you want to pack the table?\n%1 deleted records will be removed for good.", "Вы действительно хотите упаковать таблицу?\nУдалённые записи (%1) будут удалены навсегда."},
    {"frmMain", "packedCount", "Packed: %1 records removed.", "Упаковано: удалено записей: %1."},
    {"frmMain", "deleteQuestion", "Delete record %1?", "Удалить запись %1?"},
    {"frmMain", "dontAskAgain", "Do not ask again", "Больше не спрашивать"},
    {"frmMain", "navRecall", "Re&call Record", "Восс&тановить запись"},
    {"frmMain", "btnShowDeleted", "Show &Deleted Records", "Показывать &удалённые записи"},
    {"frmMain", "btnUndo", "&Undo", "&Отменить"},
    {"frmMain", "undoEdit", "&Undo Edit of Record %1", "&Отменить правку записи %1"},
    {"frmMain", "undoInsert", "&Undo New Record %1", "&Отменить новую запись %1"},
    {"frmMain", "undoDelete", "&Undo Delete of Record %1", "&Отменить удаление записи %1"},
    {"frmMain", "undoRecall", "&Undo Recall of Record %1", "&Отменить восстановление записи %1"},
    {"frmMain", "btnIndexes", "&Indexes...", "&Индексы..."},
    {"frmMain", "readOnlyAction", "The table is read-only; it cannot be changed.", "Таблица только для чтения; её нельзя изменить."},
    {"frmMain", "inUse", "The table is in use by another program (or another window); close it there and try again.", "Таблица используется другой программой (или другим окном); закройте её там и повторите."},
    {"frmMain", "notATable", "This file is not a table this program can read.\n", "Этот файл не является таблицей, которую может прочитать эта программа.\n"},
    {"frmMain", "IDS_3", "It's impossible to open a database.\n", "Невозможно открыть базу данных.\n"},
    {"frmMain", "IDS_4", "Are you sure you want to close VOLTARI?", "Вы действительно хотите закрыть VOLTARI?"},
    {"frmMain", "IDS_10", "Are you sure you want to pack the table?", "Вы действительно хотите упаковать таблицу?"},
    {"frmMain", "IDS_11", "It's impossible to pack the database.\n", "Невозможно упаковать базу данных.\n"},
    {"frmMain", "IDS_12", "Packed", "Упакована"},
    {"frmMain", "IDS_13", "It's impossible to add a level.\n", "Невозможно добавить уровень.\n"},
    {"frmMain", "IDS_19", "Press F1 for Help", "Нажмите F1 для справки"},
    {"frmMain", "mnuFile", "&File", "&Файл"},
    {"frmMain", "mnuEdit", "&Edit", "&Правка"},
    {"frmMain", "mnuView", "&View", "&Вид"},
    {"frmMain", "mnuTable", "&Table", "&Таблица"},
    {"frmMain", "mnuWindow", "&Window", "&Окно"},
    {"frmMain", "mnuHelp", "&Help", "&Справка"},
    {"frmMain", "mnuRecent", "&Recent Tables", "Последние &таблицы"},
    {"frmMain", "btnOpen", "&Open...", "&Открыть..."},
    {"frmMain", "btnClose", "&Close", "&Закрыть"},
    {"frmMain", "btnCloseAll", "Close A&ll", "Закрыть &все"},
    {"frmMain", "btnPrint", "&Print...", "&Печать..."},
    {"frmMain", "btnOptions", "Op&tions...", "&Настройки..."},
    {"frmMain", "btnExit", "E&xit", "В&ыход"},
    {"frmMain", "btnFind", "&Find...", "&Найти..."},
    {"frmMain", "btnReplace", "&Replace...", "&Заменить..."},
    {"frmMain", "btnGoto", "&Go To...", "П&ерейти..."},
    {"frmMain", "btnStatusBar", "&Status Bar", "&Строка состояния"},
    {"frmMain", "lblFont", "Font", "Шрифт"},
    {"frmMain", "lblFontSize", "Font Size", "Размер шрифта"},
    {"frmMain", "btnExpand", "&Expand All Groups", "&Развернуть все группы"},
    {"frmMain", "btnColapse", "C&ollapse All Groups", "Св&ернуть все группы"},
    {"frmMain", "btnRefresh", "&Refresh", "&Обновить"},
    {"frmMain", "btnPackTable", "&Pack Table", "&Упаковать таблицу"},
    {"frmMain", "btnAddLevel", "&Add level", "&Добавить уровень"},
    {"frmMain", "btnColumns", "&Field Chooser", "&Выбор полей"},
    {"frmMain", "btnProperties", "P&roperties", "&Свойства"},
    {"frmMain", "btnCascade", "&Cascade", "&Каскадом"},
    {"frmMain", "btnHorizontal", "&Horizontal", "&Горизонтально"},
    {"frmMain", "btnVertical", "&Vertical", "&Вертикально"},
    {"frmMain", "btnHelp", "&Help", "&Справка"},
    {"frmMain", "btnInternetHomepage", "Home&page", "&Домашняя страница"},
    {"frmMain", "btnEmailSupport", "&Email Support", "&Поддержка по почте"},
    {"frmMain", "btnAbout", "&About", "&О программе"},
    {"frmMain", "navFirst", "First Record", "Первая запись"},
    {"frmMain", "navPrior", "Previous Record", "Предыдущая запись"},
    {"frmMain", "navNext", "Next Record", "Следующая запись"},
    {"frmMain", "navLast", "Last Record", "Последняя запись"},
    {"frmMain", "navInsert", "&Insert Record", "&Вставить запись"},
    {"frmMain", "navDelete", "&Delete Record", "&Удалить запись"},
    {"frmMain", "navPost", "&Post Edit", "Со&хранить запись"},
    {"frmMain", "navCancel", "Ca&ncel Edit", "Отменить п&равку"},
    {"frmMain", "tbStandart", "Standard", "Стандартная"},
    {"frmMain", "tbNavigator", "Database Navigator", "Навигатор базы данных"},
    {"frmMain", "odFilter", "DBF files (*.dbf);;All files (*)", "Файлы DBF (*.dbf);;Все файлы (*)"},
    {"frmMain", "notBuilt", "This command is not available in this version.", "Эта команда недоступна в этой версии."},
    {"frmMain", "printPreview", "Print Preview: %1", "Предварительный просмотр: %1"},
    {"frmMain", "helpMissing", "The manual was not found:\n%1", "Руководство не найдено:\n%1"},
    {"frmMain", "btnNextWindow", "&Next Window", "&Следующее окно"},
    {"frmMain", "btnPreviousWindow", "&Previous Window", "&Предыдущее окно"},
    // Table window.
    {"frmChild", "undoChanged", "The record was changed by someone else since; this change cannot be taken back.", "Запись с тех пор изменена кем-то другим; это изменение отменить нельзя."},
    {"frmChild", "readOnlyTitle", "%1 (read-only)", "%1 (только чтение)"},
    {"frmChild", "readOnly", "read-only", "только чтение"},
    {"frmChild", "readOnlyWhy", "This table is read-only: this program may not write its file. It can be viewed but not changed.", "Эта таблица только для чтения: программе нельзя записывать её файл. Её можно просматривать, но не изменять."},
    {"frmChild", "tooLong", "The field %1 holds at most %2 characters; the rest of the pasted text was left out.", "Поле %1 вмещает не более %2 символов; остаток вставленного текста не вставлен."},
    {"frmChild", "shortFile", "The file is shorter than its header says: it holds %1 of the %2 records the header counts. The records it holds are shown.", "Файл короче, чем сказано в его заголовке: в нём %1 из %2 записей по заголовку. Показаны записи, которые в нём есть."},
    {"frmChild", "conflict", "Record %1 was changed by someone else while you edited it.\n\nField: now / yours\n%2\n\nOverwrite writes your values, Merge reopens your edit on the record as it is now (your changes on top), Drop discards your change.", "Запись %1 изменена кем-то другим, пока вы её редактировали.\n\nПоле: сейчас / ваше\n%2\n\n«Перезаписать» запишет ваши значения, «Объединить» откроет правку заново на текущей записи (с вашими изменениями), «Отбросить» отменит ваше изменение."},
    {"frmChild", "overwrite", "Overwrite", "Перезаписать"},
    {"frmChild", "merge", "Merge", "Объединить"},
    {"frmChild", "drop", "Drop", "Отбросить"},
    {"frmChild", "indexes", "Indexes of %1", "Индексы %1"},
    {"frmChild", "indexTags", "Tags of the open index files:", "Теги открытых индексных файлов:"},
    {"frmChild", "indexOpen", "Open Index File...", "Открыть индексный файл..."},
    {"frmChild", "indexFilter", "Index files (*.ntx *.ndx *.mdx *.cdx)", "Индексные файлы (*.ntx *.ndx *.mdx *.cdx)"},
    {"frmChild", "indexOffer", "The folder holds index files named after this table:\n%1\n\nOpen them, so that they stay current with your edits?", "В папке есть индексные файлы с именем этой таблицы:\n%1\n\nОткрыть их, чтобы они оставались верными при правке?"},
    {"frmChild", "colFile", "File", "Файл"},
    {"frmChild", "colTag", "Tag", "Тег"},
    {"frmChild", "colKey", "Key", "Ключ"},
    {"frmChild", "colFor", "For", "Условие"},
    {"frmChild", "IDS_3", "Row %d of %d, Column %d of %d", "Строка %d из %d, столбец %d из %d"},
    {"frmChild", "IDS_4", "Record %d of %d", "Запись %d из %d"},
    {"frmChild", "catchAll", "fncDataModuleIo : Error in DataModule (catch(...)).", "fncDataModuleIo : Error in DataModule (catch(...))."},
    {"frmChild", "unknownCommand", "Internal program error. Unknown command in DataModule: '%1'", "Внутренняя ошибка программы. Неизвестная команда в DataModule: '%1'"},
    {"frmChild", "sorting", "Sorting by %1...", "Сортировка по %1..."},
    {"frmChild", "cancel", "Cancel", "Отмена"},
    {"frmChild", "packing", "Packing %1...", "Упаковка %1..."},
    {"frmChild", "scanning", "Reading %1...", "Чтение %1..."},
    {"frmChild", "codePageLacks", "The code page %1 of the table has no character for some of this text.", "В кодовой странице %1 таблицы нет символов для части этого текста."},
    {"frmChild", "NewReport", "New Report", "Новый отчёт"},
    {"frmChild", "printing", "Printing page %1...", "Печать страницы %1..."},
    {"frmChild", "groupBy", "Group By This Column", "Группировать по этому столбцу"},
    {"frmChild", "ungroup", "Remove grouping", "Убрать группировку"},
    {"frmChild", "groupCaption", "%1 : %2 (%3)", "%1 : %2 (%3)"},
    // Find and replace.
    {"frmFind", "Caption", "Search", "Поиск"},
    {"frmFind", "lblTableCaption", "Table:", "Таблица:"},
    {"frmFind", "lblLookFor", "&Look for:", "&Искать:"},
    {"frmFind", "lblReplace", "R&eplace with:", "&Заменить на:"},
    {"frmFind", "lblColumn", "&Search in column:", "&Искать в столбце:"},
    {"frmFind", "cbCase", "&Case sensitive", "&Учитывать регистр"},
    {"frmFind", "cbMatchword", "&Match whole word", "&Слово целиком"},
    {"frmFind", "rgDirection", "&Direction", "&Направление"},
    {"frmFind", "btnFindNext", "&Find next", "&Найти далее"},
    {"frmFind", "btnReplaceAll", "Replace &All", "Заменить &все"},
    {"frmFind", "btnHelp", "&Help", "&Справка"},
    {"frmFind", "IDS_0", "&Replace...", "&Заменить..."},
    {"frmFind", "IDS_1", "&Replace", "&Заменить"},
    {"frmFind", "IDS_2", "Forward", "Вперёд"},
    {"frmFind", "IDS_3", "Backward", "Назад"},
    {"frmFind", "IDS_4", "Entire scope", "Везде"},
    {"frmFind", "IDS_5", "Stop", "Стоп"},
    {"frmFind", "IDS_6", "Cancel", "Отмена"},
    {"dmFind", "IDS_0", "<all columns>", "<все столбцы>"},
    {"dmFind", "IDS_1", "Cannot find a column number.", "Не найден номер столбца."},
    {"dmFind", "IDS_2", "Unknown direction.", "Неизвестное направление."},
    {"dmFind", "IDS_3", "Cannot find the string '%s'.", "Строка '%s' не найдена."},
    {"dmFind", "IDS_4", "Replace this occurrence of '%s'?", "Заменить это вхождение '%s'?"},
    {"dmFind", "IDS_5", "Cannot replace the value '%s' with '%s'.", "Невозможно заменить значение '%s' на '%s'."},
    {"dmFind", "IDS_6", "Search complete.\n%d replaces have been done.", "Поиск завершён.\nВыполнено замен: %d."},
    {"dmFind", "btnAll", "&All", "&Все"},
    {"dmFind", "replacedOne", "%1 value replaced", "Заменено %1 значение"},
    {"dmFind", "replacedFew", "%1 values replaced", "Заменено %1 значения"},
    {"dmFind", "replacedMany", "%1 values replaced", "Заменено %1 значений"},
    {"frmFind", "searching", "Searching row %1 of %2...", "Поиск: строка %1 из %2..."},
    // The table window's bar: filter, order, seek.
    {"frmChild", "lblFilter", "F&ilter:", "&Фильтр:"},
    {"frmChild", "filterHint", "xBase expression, e.g. CITY = \"Paris\" .AND. CREDIT > 100", "выражение xBase, напр. CITY = \"Paris\" .AND. CREDIT > 100"},
    {"frmChild", "filterApply", "Apply", "Применить"},
    {"frmChild", "filterClear", "Clear", "Сбросить"},
    {"frmChild", "filterBySelection", "By Selection", "По выделенному"},
    {"frmChild", "filterBySelectionTip", "Show only the rows whose field holds the value of the current cell", "Показать только строки, в которых поле содержит значение текущей ячейки"},
    {"frmChild", "filterCount", "%1 of %2 rows", "%1 из %2 строк"},
    {"frmChild", "filterErrorAt", "%1 (at column %2)", "%1 (в позиции %2)"},
    {"frmChild", "filteredTitle", "%1 (filtered)", "%1 (фильтр)"},
    {"frmChild", "filterPanel", "Filter on: %1 rows", "Фильтр: %1 строк"},
    {"frmChild", "noSelectionFilter", "The field %1 cannot be filtered by its value.", "Поле %1 нельзя отфильтровать по значению."},
    {"frmChild", "lblOrder", "&Order:", "&Порядок:"},
    {"frmChild", "naturalOrder", "Natural order", "Естественный порядок"},
    {"frmChild", "columnOrder", "Sorted by column", "Сортировка по столбцу"},
    {"frmChild", "noIndexOpen", "No index file is open (Table > Indexes)", "Нет открытых индексных файлов (Таблица > Индексы)"},
    {"frmChild", "lblSeek", "S&eek:", "По&иск ключа:"},
    {"frmChild", "seekHint", "Start of a key", "Начало ключа"},
    {"frmChild", "seekTip", "Jumps to the first key of %1 that starts with what you type", "Переходит к первому ключу %1, начинающемуся с набранного"},
    {"frmChild", "seekNeedsTag", "Choose an index order to seek in", "Выберите индексный порядок для поиска"},
    {"frmChild", "readingOrder", "Reading the index order...", "Чтение индексного порядка..."},
    {"frmMain", "mnuOrder", "&Order", "&Порядок"},
    {"frmMain", "btnFilterBySelection", "Filter by &Selection", "&Фильтр по выделенному"},
    {"frmMain", "btnFilterClear", "Remo&ve Filter", "Сн&ять фильтр"},
    // The memo window.
    {"frmMemo", "title", "%1 of record %2", "%1, запись %2"},
    {"frmMemo", "wrap", "&Word wrap", "&Перенос слов"},
    {"frmMemo", "saveAs", "Save &As...", "Сохранить &как..."},
    {"frmMemo", "saveAsTitle", "Save the value as", "Сохранить значение как"},
    {"frmMemo", "saveFailed", "Cannot write %1: %2", "Невозможно записать %1: %2"},
    {"frmMemo", "close", "Close", "Закрыть"},
    {"frmMemo", "cancel", "Cancel", "Отмена"},
    {"frmMemo", "textInfo", "%1 characters, %2 bytes stored", "Символов: %1, байт в файле: %2"},
    {"frmMemo", "textInfoEdited", "%1 characters (edited)", "Символов: %1 (изменено)"},
    {"frmMemo", "withCodePage", "%1 · code page %2", "%1 · кодовая страница %2"},
    {"frmMemo", "imageInfo", "%1 picture, %2 × %3 pixels, %4 bytes", "Рисунок %1, %2 × %3 точек, %4 байт"},
    {"frmMemo", "hexInfo", "Binary value, %1 bytes", "Двоичное значение, %1 байт"},
    {"frmMemo", "hexInfoCut", "Binary value, %1 bytes (the first %2 shown)", "Двоичное значение, %1 байт (показаны первые %2)"},
    // Master-detail levels.
    {"frmMasterDetailR", "Caption", "Master-Detail", "Главная-подчинённая"},
    {"frmMasterDetailR", "lblRelationship", "Master-detail relationship", "Связь главной и подчинённой таблиц"},
    {"frmMasterDetailR", "btnOk", "OK", "OK"},
    {"frmMasterDetailR", "btnCancel", "Cancel", "Отмена"},
    {"frmMasterDetailR", "lblMaster", "&Master field (%1):", "&Поле главной таблицы (%1):"},
    {"frmMasterDetailR", "lblDetail", "&Detail field (%1):", "П&оле подчинённой таблицы (%1):"},
    {"frmMasterDetailR", "lblExplain", "Each row of the master shows the detail rows whose field holds the same value.", "Под каждой строкой главной таблицы показываются строки подчинённой, в поле которых то же значение."},
    // Go to.
    {"frmGoto", "Caption", "Go to", "Перейти"},
    {"frmGoto", "lblGoto", "Go to", "Перейти к"},
    {"frmGoto", "rbTop", "Top", "Началу"},
    {"frmGoto", "rbBottom", "Bottom", "Концу"},
    {"frmGoto", "rbRow", "Row", "Строке"},
    {"frmGoto", "rbRecord", "Record", "Записи"},
    {"frmGoto", "btnOk", "OK", "OK"},
    {"frmGoto", "btnCancel", "Cancel", "Отмена"},
    // Properties.
    {"frmProperties", "Caption", "Properties", "Свойства"},
    {"frmProperties", "lblFile", "File:", "Файл:"},
    {"frmProperties", "lblSize", "Size:", "Размер:"},
    {"frmProperties", "lblCreated", "Created:", "Создан:"},
    {"frmProperties", "lblModified", "Modified:", "Изменён:"},
    {"frmProperties", "lblRecords", "Number of records:", "Число записей:"},
    {"frmProperties", "lblRecordSize", "Record size:", "Размер записи:"},
    {"frmProperties", "lblFields", "Number of fields:", "Число полей:"},
    {"frmProperties", "colNumber", "#", "№"},
    {"frmProperties", "colName", "Name", "Имя"},
    {"frmProperties", "colType", "Type", "Тип"},
    {"frmProperties", "btnClose", "&Close", "&Закрыть"},
    {"frmProperties", "string", "Character or string field", "Символьное или строковое поле"},
    {"frmProperties", "smallint", "16-bit integer field", "16-битное целое поле"},
    {"frmProperties", "integer", "32-bit integer field", "32-битное целое поле"},
    {"frmProperties", "word", "16-bit unsigned integer field", "16-битное беззнаковое целое поле"},
    {"frmProperties", "boolean", "Boolean field", "Логическое поле"},
    {"frmProperties", "float", "Floating-point numeric field", "Числовое поле с плавающей точкой"},
    {"frmProperties", "currency", "Money field", "Денежное поле"},
    {"frmProperties", "date", "Date field", "Поле даты"},
    {"frmProperties", "time", "Time field", "Поле времени"},
    {"frmProperties", "datetime", "Date and time field", "Поле даты и времени"},
    {"frmProperties", "bytes", "%1 bytes", "%1 байт"},
    {"frmProperties", "varbytes", "Variable number of bytes (binary storage)", "Переменное число байт (двоичное хранение)"},
    {"frmProperties", "autoinc", "Auto-incrementing 32-bit integer counter field", "Автоинкрементное 32-битное поле счётчика"},
    {"frmProperties", "blob", "Binary Large OBject field", "Поле двоичного большого объекта (BLOB)"},
    {"frmProperties", "memo", "Text memo field", "Текстовое мемо-поле"},
    {"frmProperties", "graphic", "Bitmap field", "Поле растрового изображения"},
    {"frmProperties", "fmtmemo", "Formatted text memo field", "Форматированное текстовое мемо-поле"},
    {"frmProperties", "largeint", "Large integer field", "Большое целое поле"},
    {"frmProperties", "unknown", "Unknown or undetermined", "Неизвестный или неопределённый"},
    {"frmProperties", "grpFile", "File", "Файл"},
    {"frmProperties", "grpTable", "Table", "Таблица"},
    {"frmProperties", "lblMemo", "Memo file:", "Мемо-файл:"},
    {"frmProperties", "noMemo", "none", "нет"},
    {"frmProperties", "lblKind", "Table type:", "Тип таблицы:"},
    {"frmProperties", "lblCodePage", "Code page:", "Кодовая страница:"},
    {"frmProperties", "lblDeleted", "Deleted records:", "Удалённых записей:"},
    {"frmProperties", "codePageMarked", "%1 (language driver %2)", "%1 (драйвер языка %2)"},
    {"frmProperties", "codePageDefault", "%1 (not marked in the table; the program's default)", "%1 (в таблице не указана; по умолчанию программы)"},
    {"frmProperties", "kindPlain", "dBASE table without memo", "Таблица dBASE без мемо-полей"},
    {"frmProperties", "kindVisualFox", "Visual FoxPro table", "Таблица Visual FoxPro"},
    {"frmProperties", "kindDb3Memo", "dBASE III table with memo", "Таблица dBASE III с мемо-полями"},
    {"frmProperties", "kindDb4Memo", "dBASE IV table with memo", "Таблица dBASE IV с мемо-полями"},
    {"frmProperties", "kindFoxMemo", "FoxPro 2 table with memo", "Таблица FoxPro 2 с мемо-полями"},
    {"frmProperties", "kindOther", "Other table type", "Другой тип таблицы"},
    {"frmProperties", "colCode", "DBF type", "Тип DBF"},
    {"frmProperties", "colWidth", "Width", "Ширина"},
    {"frmProperties", "colDecimals", "Decimals", "Дробная часть"},
    {"frmProperties", "colIndexFile", "Index file", "Индексный файл"},
    {"frmProperties", "colTag", "Tag", "Тег"},
    {"frmProperties", "colKey", "Key", "Ключ"},
    {"frmProperties", "colFor", "For", "Условие"},
    {"frmProperties", "tabFields", "Fields", "Поля"},
    {"frmProperties", "tabIndexes", "Indexes (%1)", "Индексы (%1)"},
    {"frmProperties", "noIndexes", "No index file is open with this table.", "С этой таблицей не открыт ни один индексный файл."},
    // Options.
    {"frmOptionsSPT", "Caption", "Options", "Настройки"},
    {"frmOptionsSPT", "nbgOptions", "Options", "Настройки"},
    {"frmOptionsSPT", "nbiGeneral", "General", "Общие"},
    {"frmOptionsSPT", "nbiFileAssociations", "File Associations", "Связи файлов"},
    {"frmOptionsSPT", "lblLanguage", "Language:", "Язык:"},
    {"frmOptionsSPT", "rgStart", "Start", "Запуск"},
    {"frmOptionsSPT", "cbDontShowSplash", "Don't show the splash screen", "Не показывать заставку"},
    {"frmOptionsSPT", "cbEnterMovesDown", "Enter moves to the next row", "Enter переходит на следующую строку"},
    {"frmOptionsSPT", "cbConfirmDelete", "Confirm deleting records", "Подтверждать удаление записей"},
    {"frmOptionsSPT", "cbConfirmExit", "Confirm exit", "Подтверждать выход"},
    {"frmOptionsSPT", "lblAssociate", "Open these file types with VOLTARI:", "Открывать файлы этих типов в VOLTARI:"},
    {"frmOptionsSPT", "btnOk", "OK", "OK"},
    {"frmOptionsSPT", "btnApply", "&Apply", "&Применить"},
    {"frmOptionsSPT", "btnCancel", "Cancel", "Отмена"},
    {"frmOptionsSPT", "IDS_0", "You have changed a language. Please restart application to take affect.", "Вы сменили язык. Перезапустите программу, чтобы изменения вступили в силу."},
    {"frmOptionsSPT", "IDS_1", "Reopen the tables open at the last exit", "Открывать таблицы, открытые при последнем выходе"},
    {"frmOptionsSPT", "IDS_2", "Start without tables", "Начинать без таблиц"},
    {"frmOptionsSPT", "associationFailed", "The file association could not be written:\n%1", "Не удалось записать связь файлов:\n%1"},
    // About.
    {"frmAbout", "Caption", "About VOLTARI", "О программе VOLTARI"},
    {"frmAbout", "lblLine", "DBF viewing and editing tool", "Программа просмотра и правки таблиц DBF"},
    {"frmAbout", "IDS_0", "Version: ", "Версия: "},
    {"frmAbout", "btnOk", "OK", "OK"},
    {"frmStart", "open", "&Open a Table...", "&Открыть таблицу..."},
    {"frmStart", "recent", "Recent tables", "Последние таблицы"},
    {"frmStart", "noRecent", "No tables opened yet.", "Таблицы ещё не открывались."},
    {"frmStart", "drop", "Drop .dbf files here to open them", "Перетащите сюда файлы .dbf, чтобы открыть их"},
    {"frmStart", "missing", "%1\nThe file is not there now.", "%1\nСейчас этого файла нет."},
    {"frmHelp", "Caption", "VOLTARI Help", "Справка VOLTARI"},
    {"frmHelp", "back", "Back", "Назад"},
    {"frmHelp", "contents", "Contents", "Содержание"},
    {"frmHelp", "btnClose", "Close", "Закрыть"},
};
// clang-format on

QString& currentLanguage() {
    // A function-local static, created on the first call. It is one value for the whole process,
    // so a change affects every later text() call in every window, while strings already returned
    // keep the old language.
    static QString language = QStringLiteral("English");
    // Returned by reference so that setLanguage can assign to it in place.
    return language;
}

// Builds the lookup hash once and gives the same instance to every caller. text() depends on that,
// because it compares an iterator from one call with end() from a second call.
const QHash<QString, const Entry*>& entries() {
    // The lambda runs only on the first call; C++ initializes a function-local static exactly
    // once, even when two threads reach it together.
    static const QHash<QString, const Entry*> table = [] {
        // Filled in array order. QHash::insert replaces an existing value, so if a window/key pair
        // appeared twice, the later row would win and the earlier one would never be returned.
        QHash<QString, const Entry*> t;
        // Each key is "window/key"; for example, the row {"frmMain", "btnOpen", ...} gives
        // "frmMain/btnOpen". The stored value is the address of the row inside kEntries, which
        // stays valid because the array is static.
        for (const Entry& e : kEntries)
            t.insert(QString::fromLatin1(e.window) + u'/' + QString::fromLatin1(e.key), &e);
        return t;
    }();
    // Returned as a const reference, so callers neither rebuild nor copy the table.
    return table;
}

}  // namespace

// The exact language names the program accepts. Only English and Russian have their own column in
// kEntries, so German, French and Latvian are accepted but show the English texts.
const QStringList& Texts::languages() {
    static const QStringList names{"English", "German", "French", "Russian", "Latvian"};
    return names;
}

// Returns a copy of the current setting, which is "English" until setLanguage is called with
// another accepted name.
QString Texts::language() {
    return currentLanguage();
}

// Sets the language text() uses from then on. The check is an exact, case-sensitive match against
// languages(): "Russian" is kept as is, while "russian", an empty name or "Spanish" all set
// English. The stored value is therefore always one of the five accepted names, since this is the
// only place it is written.
void Texts::setLanguage(const QString& name) {
    currentLanguage() = languages().contains(name) ? name : QStringLiteral("English");
}

// Returns one window's text for a key in the current language. Both arguments are read as Latin-1
// and joined with '/', just as the hash keys were built, so the lookup matches only when window
// and key are spelled exactly as in the table.
QString Texts::text(const char* window, const char* key) {
    const auto it = entries().find(QString::fromLatin1(window) + u'/' + QString::fromLatin1(key));
    // A missing pair returns the key rather than an empty string; for example, text("frmMain",
    // "nothing") gives "nothing", and the window name is left out of that fallback.
    if (it == entries().end()) return QString::fromLatin1(key);
    // The pointer refers into the static kEntries array, so it is never null and stays valid.
    const Entry* e = *it;
    // The language is checked on each call, so the first text() after setLanguage already follows
    // the new language. For example, ("frmGoto", "btnCancel") gives the Russian column while
    // "Russian" is set, and gives "Cancel" while "German" is set, the same as with English.
    return QString::fromUtf8(currentLanguage() == QLatin1String("Russian") ? e->russian
                                                                           : e->english);
}

}  // namespace voltari::app
