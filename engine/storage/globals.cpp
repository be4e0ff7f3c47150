/*
 * Holds the English text and symbolic name of each engine message in one constant table, and lets
 * the translation layer replace texts by message number. findEntry searches the table, and
 * messageText prefers a replacement from overrides() before falling back to the English row.
 * formatMessage fills the text's %s and %d directives in order. The four raising functions all
 * format through messageText, so a replaced text shows in every later exception while id() keeps
 * the identifier callers compare. The replacement map is shared state with no locking.
 */
#include "storage/globals.h"

#include <algorithm>
#include <array>
#include <map>

namespace voltari {
namespace {

// One row of the message table: the identifier callers compare, the symbolic name messageName
// returns, and the English text with its %s and %d directives. Names and texts are views of
// literals, so the table stays constexpr and the views it hands out stay valid for the whole
// program.
struct MessageEntry {
    MessageId id;
    std::string_view name;
    std::string_view text;
};

// clang-format off
constexpr std::array kMessages{
    MessageEntry{_xbErrEngineError, "_xbErrEngineError", "Engine Error"},
    MessageEntry{_xbErrEngineSubCode, "_xbErrEngineSubCode", "Subcode"},
    MessageEntry{_xbErrTableIsNil, "_xbErrTableIsNil", "A table is not assigned to this object"},
    MessageEntry{_xbErrTableIsActive, "_xbErrTableIsActive", "Cannot perform this operation on an open table"},
    MessageEntry{_xbErrOverwriteTable, "_xbErrOverwriteTable", "Table exists.  Do you want to overwrite?"},
    MessageEntry{_xbErrInvalidFieldList, "_xbErrInvalidFieldList", "Field list is invalid"},
    MessageEntry{_xbErrNoTableName, "_xbErrNoTableName", "Table name missing"},
    MessageEntry{_xbErrCannotFindFile, "_xbErrCannotFindFile", "Cannot find file %s"},
    MessageEntry{_xbErrErrorGettingFile, "_xbErrErrorGettingFile", "Error getting %s"},
    MessageEntry{_xbErrIndexAlreadyOpen, "_xbErrIndexAlreadyOpen", "Index file %s already open"},
    MessageEntry{_xbErrRecordOutOfRange, "_xbErrRecordOutOfRange", "Record request beyond range of table"},
    MessageEntry{_xbErrDeleteRecord, "_xbErrDeleteRecord", "Cannot delete the record"},
    MessageEntry{_xbErrUnDeleteRecord, "_xbErrUnDeleteRecord", "Cannot recall the record"},
    MessageEntry{_xbErrInvalidBookmark, "_xbErrInvalidBookmark", "Bookmark is invalid for table "},
    MessageEntry{_xbErrRecordLockAlready, "_xbErrRecordLockAlready", "Record is locked by another user"},
    MessageEntry{_xbErrBusyIndexing, "_xbErrBusyIndexing", "Table is busy building an index"},
    MessageEntry{_xbErrBusyCopying, "_xbErrBusyCopying", "Table is busy copying"},
    MessageEntry{_xbErrFilterExpression, "_xbErrFilterExpression", "Filter expression must return boolean result"},
    MessageEntry{_xbErrNotBrowsing, "_xbErrNotBrowsing", "Dataset is not in browse mode"},
    MessageEntry{_xbErrNotEditing, "_xbErrNotEditing", "Dataset not in edit or insert mode"},
    MessageEntry{_xbErrDataSetReadOnly, "_xbErrDataSetReadOnly", "Cannot modify a read-only dataset"},
    MessageEntry{_xbErrRelationIndex, "_xbErrRelationIndex", "Master/Detail relation failed, no index open for %s"},
    MessageEntry{_xbErrRelationFields, "_xbErrRelationFields", "Master/Detail relation failed, field missmatch for %s"},
    MessageEntry{_xbErrAliasAssigned, "_xbErrAliasAssigned", "Alias %s already assigned"},
    MessageEntry{_xbErrInvalidFileObject, "_xbErrInvalidFileObject", "File object class is invalid or nil"},
    MessageEntry{_xbErrPathNotFound, "_xbErrPathNotFound", "Path %s not found"},
    MessageEntry{_xbErrAccessDenied, "_xbErrAccessDenied", "File %s access denied"},
    MessageEntry{_xbErrLockViolated, "_xbErrLockViolated", "File %s lock violated"},
    MessageEntry{_xbErrFileAlreadyOpen, "_xbErrFileAlreadyOpen", "File %s is open by another process"},
    MessageEntry{_xbErrGetFileSize, "_xbErrGetFileSize", "Error getting FileSize for file %s"},
    MessageEntry{_xbErrFlushFailed, "_xbErrFlushFailed", "Error on Flush for file %s"},
    MessageEntry{_xbErrLockFailed, "_xbErrLockFailed", "Can not Lock file %s"},
    MessageEntry{_xbErrSeekFailed, "_xbErrSeekFailed", "Error in FileSeek of file %s"},
    MessageEntry{_xbErrNoSuchFile, "_xbErrNoSuchFile", "File %s could not be found"},
    MessageEntry{_xbErrReadFailed, "_xbErrReadFailed", "Error on Read of file %s"},
    MessageEntry{_xbErrCloseFailed, "_xbErrCloseFailed", "Error in Close of file %s"},
    MessageEntry{_xbErrRenameFailed, "_xbErrRenameFailed", "Error on Rename of file %s"},
    MessageEntry{_xbErrResetFailed, "_xbErrResetFailed", "Access denied to file %s"},
    MessageEntry{_xbErrRewriteFailed, "_xbErrRewriteFailed", "Could not create file %s"},
    MessageEntry{_xbErrNoFullAccess, "_xbErrNoFullAccess", "%s requires full access to file %s"},
    MessageEntry{_xbErrTruncateFailed, "_xbErrTruncateFailed", "Error in Truncate of file %s"},
    MessageEntry{_xbErrUnlockFailed, "_xbErrUnlockFailed", "Error in Unlock of file %s"},
    MessageEntry{_xbErrWriteFailed, "_xbErrWriteFailed", "Error writing to %s"},
    MessageEntry{_xbErrNoSuchFunction, "_xbErrNoSuchFunction", "There is no function for %s"},
    MessageEntry{_xbErrArgValueNeeded, "_xbErrArgValueNeeded", "%s needed for Argument %d of %s"},
    MessageEntry{_xbErrArgRange, "_xbErrArgRange", "Argument for %s must be %s"},
    MessageEntry{_xbErrMissingSide, "_xbErrMissingSide", "Target value missing for %s operation"},
    MessageEntry{_xbErrOpConflict, "_xbErrOpConflict", "The two sides of an operation do not match"},
    MessageEntry{_xbErrArgInvalid, "_xbErrArgInvalid", "A %s value is required but invalid"},
    MessageEntry{_xbErrArgEmpty, "_xbErrArgEmpty", "A value is required for %s"},
    MessageEntry{_xbErrArgNotSame, "_xbErrArgNotSame", "All arguments for %s must be of the same type"},
    MessageEntry{_xbErrFieldInvalid, "_xbErrFieldInvalid", "Field/variable %s is unknown"},
    MessageEntry{_xbErrConstructBad, "_xbErrConstructBad", "Expression cannot be evaluated"},
    MessageEntry{_xbErrNoEndParend, "_xbErrNoEndParend", "Missing closing parentheses"},
    MessageEntry{_xbErrNoEndPeriod, "_xbErrNoEndPeriod", "Missing closing period"},
    MessageEntry{_xbErrNoEndQuote, "_xbErrNoEndQuote", "Missing closing \"%s\" on literal"},
    MessageEntry{_xbErrNoTrueFalse, "_xbErrNoTrueFalse", "Expecting \".T.\" or \".F.\""},
    MessageEntry{_xbErrSyntax, "_xbErrSyntax", "Syntax Error in expression \"%s\""},
    MessageEntry{_xbErrBadEndParend, "_xbErrBadEndParend", "Unexpected closing parentheses found"},
    MessageEntry{_xbErrVariantAppend, "_xbErrVariantAppend", "Variant type is not valid for append"},
    MessageEntry{_xbErrVariantTypes, "_xbErrVariantTypes", "Variant types mismatch for compare"},
    MessageEntry{_xbErrVariantSort, "_xbErrVariantSort", "Variant type cannot be sorted"},
    MessageEntry{_xbErrSortLength, "_xbErrSortLength", "Sort key length must be 1-%d bytes, is %d"},
    MessageEntry{_xbErrSortBegun, "_xbErrSortBegun", "Cannot add sort keys after beginning retrieval"},
    MessageEntry{_xbErrCollectionIndex, "_xbErrCollectionIndex", "Collection index out of range"},
    MessageEntry{_xbErrFieldData, "_xbErrFieldData", "Field data is incorrect for %s"},
    MessageEntry{_xbErrFieldNumber, "_xbErrFieldNumber", "Invalid numeric value in field %s"},
    MessageEntry{_xbErrNumberTooBig, "_xbErrNumberTooBig", "numeric value too big in field %s"},
    MessageEntry{_xbErrFieldDate, "_xbErrFieldDate", "Invalid date in field %s"},
    MessageEntry{_xbErrFieldName, "_xbErrFieldName", "There is no field name %s"},
    MessageEntry{_xbErrFieldInput, "_xbErrFieldInput", "Invalid %s value for field %s"},
    MessageEntry{_xbErrFieldPosition, "_xbErrFieldPosition", "Invalid field number %s in %s"},
    MessageEntry{_xbErrFieldType, "_xbErrFieldType", "Field %s is the incorrect type"},
    MessageEntry{_xbErrFieldTypeUnknown, "_xbErrFieldTypeUnknown", "FieldType for field %s is unknown"},
    MessageEntry{_xbErrBadMemoRecord, "_xbErrBadMemoRecord", "Memo record is bad in %s"},
    MessageEntry{_xbErrDBFRecordNo, "_xbErrDBFRecordNo", "Record number %d is not in table %s"},
    MessageEntry{_xbErrDBFHeader, "_xbErrDBFHeader", "Table Header for %s is invalid"},
    MessageEntry{_xbErrIndexKeySync, "_xbErrIndexKeySync", "Cannot find key in %s to match current record"},
    MessageEntry{_xbErrIndexOpen, "_xbErrIndexOpen", "Index file %s had errors on open"},
    MessageEntry{_xbErrIndexCorrupted, "_xbErrIndexCorrupted", "Index file %s is corrupted"},
    MessageEntry{_xbErrIndexTagMissing, "_xbErrIndexTagMissing", "Cannot find index tag %s"},
    MessageEntry{_xbErrIndexTagEmpty, "_xbErrIndexTagEmpty", "Tag field is empty"},
    MessageEntry{_xbErrIndexLocks, "_xbErrIndexLocks", "Could not lock indexes for Table %s"},
    MessageEntry{_xbErrIndexCollate, "_xbErrIndexCollate", "General collate is invalid for file %s"},
    MessageEntry{_xbErrIndexFind, "_xbErrIndexFind", "No index is assigned for Find operation"},
    MessageEntry{_xbErrIndexKey, "_xbErrIndexKey", "No index key has been created"},
    MessageEntry{_xbErrUnExpectedPassword, "_xbErrUnExpectedPassword", "A Password is included for unencrypted file %s"},
    MessageEntry{_xbErrNoPassword, "_xbErrNoPassword", "No Password for encrypted file %s"},
    MessageEntry{_xbErrBadPassword, "_xbErrBadPassword", "Invalid Password for encrypted file %s"},
    // What an index format cannot store (index/index_limits.h names them).
    MessageEntry{MessageId{64544}, "_xbErrIndexOption", "%s index files cannot store %s"},
    MessageEntry{MessageId{64545}, "_xbErrIndexTagLength", "Tag name %s is longer than %d characters"},
    MessageEntry{MessageId{64546}, "_xbErrIndexKeyLength", "Key of index %s is %d bytes; %s keys hold at most %d"},
};
// clang-format on

const MessageEntry* findEntry(MessageId id) {
    // A linear search; when two rows share an identifier, the first one wins. An identifier with
    // no row gives nullptr, which messageText and messageName turn into an empty text.
    auto it = std::find_if(kMessages.begin(), kMessages.end(),
                           [id](const MessageEntry& e) { return e.id == id; });
    return it == kMessages.end() ? nullptr : &*it;
}

// Texts the translation layer put in place of the English ones. The program is single-threaded
// and sets them at start or when the language changes.
std::map<std::uint16_t, std::string>& overrides() {
    // Created on first use, so a replacement set before any message is read still finds the map
    // built. Keyed by the identifier's number because MessageId defines equality but no ordering.
    static std::map<std::uint16_t, std::string> table;
    return table;
}

}  // namespace

std::string messageText(MessageId id) {
    // A replacement wins even for a number with no row, since setMessageText does not check the
    // identifier; the row is read only when no replacement exists. The text is returned by value,
    // so a later setMessageText cannot change a string the caller already holds.
    if (auto it = overrides().find(id.number); it != overrides().end()) return it->second;
    const MessageEntry* e = findEntry(id);
    return e ? std::string(e->text) : std::string();
}

void setMessageText(MessageId id, std::string_view text) {
    // An empty text removes the replacement instead of storing it, so no message can be translated
    // to an empty text. A second call for the same number replaces the first.
    if (text.empty())
        overrides().erase(id.number);
    else
        overrides()[id.number] = std::string(text);
}

std::string_view messageName(MessageId id) {
    // Names are never translated, so only the table is consulted.
    const MessageEntry* e = findEntry(id);
    return e ? e->name : std::string_view();
}

std::string formatMessage(std::string_view format, std::initializer_list<MessageArg> args) {
    std::string out;
    // Room for the format plus some argument text; the string grows past it as needed.
    out.reserve(format.size() + 64);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A '%' as the last character is copied as it stands. So is a '%' followed by any letter
        // other than s, d or '%': the '%' is appended now and the letter on the next pass.
        if (c == '%' && i + 1 < format.size()) {
            char d = format[i + 1];
            // %s and %d are treated alike: each takes the next argument's text, and an integer
            // became decimal text when its MessageArg was built. For example, "Record number %d is
            // not in table %s" with {42, "ORDERS"} gives "Record number 42 is not in table
            // ORDERS". A directive past the last argument becomes nothing, and arguments beyond
            // the last directive are ignored.
            if (d == 's' || d == 'd') {
                if (next != args.end()) out += (next++)->text();
                ++i;
                continue;
            }
            // The escape for a literal percent sign; it takes no argument.
            if (d == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string formatMessage(MessageId id, std::initializer_list<MessageArg> args) {
    // Formats the current text, so a translated message is filled with the same arguments in the
    // same order.
    return formatMessage(messageText(id), args);
}

void xbError(MessageId id, std::initializer_list<MessageArg> args) {
    // where() stays empty; only xbCorrupt records a position.
    throw EXbaseError(formatMessage(id, args), {}, id);
}

void xbEncryptionError(MessageId id, std::initializer_list<MessageArg> args) {
    // Same as xbError but thrown as EXbaseEncryption, so password failures can be caught apart
    // from other engine errors.
    throw EXbaseEncryption(formatMessage(id, args), {}, id);
}

void xbExpressionError(MessageId id, std::initializer_list<MessageArg> args) {
    throw EXbaseExpression(formatMessage(id, args), {}, id);
}

void xbCorrupt(MessageId id, const std::string& fileName, std::int64_t offset) {
    // The file name is the only argument, so the message text should carry a single directive. The
    // offset goes into where() instead of the message, for example "offset 4128" for offset 4128.
    throw EXbaseError(formatMessage(id, {fileName}), "offset " + std::to_string(offset), id);
}

}  // namespace voltari
