// Engine exceptions and the one table of engine messages.
//
// Every engine failure is raised as one of three exception classes whose only payload is a
// message taken from the table below and formatted with the failing operation's arguments
// ("%s" takes a text, "%d" an integer, in order). The exception also carries the message's
// identifier, so that a caller tells failures apart by id() and never by their wording, which
// the translation layer may replace (the argument order stays).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace voltari {

// Identifier of one message of the table (its number in the program's string table).
struct MessageId {
    std::uint16_t number;
    constexpr bool operator==(const MessageId&) const = default;
};

// clang-format off
inline constexpr MessageId _xbErrEngineError{64530};
inline constexpr MessageId _xbErrEngineSubCode{64531};
inline constexpr MessageId _xbErrTableIsNil{64532};
inline constexpr MessageId _xbErrTableIsActive{64533};
inline constexpr MessageId _xbErrOverwriteTable{64534};
inline constexpr MessageId _xbErrInvalidFieldList{64535};
inline constexpr MessageId _xbErrNoTableName{64536};
inline constexpr MessageId _xbErrCannotFindFile{64537};
inline constexpr MessageId _xbErrErrorGettingFile{64538};
inline constexpr MessageId _xbErrIndexAlreadyOpen{64539};
inline constexpr MessageId _xbErrRecordOutOfRange{64540};
inline constexpr MessageId _xbErrDeleteRecord{64541};
inline constexpr MessageId _xbErrUnDeleteRecord{64542};
inline constexpr MessageId _xbErrInvalidBookmark{64543};
inline constexpr MessageId _xbErrRecordLockAlready{64512};
inline constexpr MessageId _xbErrBusyIndexing{64513};
inline constexpr MessageId _xbErrBusyCopying{64514};
inline constexpr MessageId _xbErrFilterExpression{64515};
inline constexpr MessageId _xbErrNotBrowsing{64516};
inline constexpr MessageId _xbErrNotEditing{64517};
inline constexpr MessageId _xbErrDataSetReadOnly{64518};
inline constexpr MessageId _xbErrRelationIndex{64519};
inline constexpr MessageId _xbErrRelationFields{64520};
inline constexpr MessageId _xbErrAliasAssigned{64521};
inline constexpr MessageId _xbErrInvalidFileObject{64522};
inline constexpr MessageId _xbErrPathNotFound{64523};
inline constexpr MessageId _xbErrAccessDenied{64524};
inline constexpr MessageId _xbErrLockViolated{64525};
inline constexpr MessageId _xbErrFileAlreadyOpen{64526};
inline constexpr MessageId _xbErrGetFileSize{64527};
inline constexpr MessageId _xbErrFlushFailed{64496};
inline constexpr MessageId _xbErrLockFailed{64497};
inline constexpr MessageId _xbErrSeekFailed{64498};
inline constexpr MessageId _xbErrNoSuchFile{64499};
inline constexpr MessageId _xbErrReadFailed{64500};
inline constexpr MessageId _xbErrCloseFailed{64501};
inline constexpr MessageId _xbErrRenameFailed{64502};
inline constexpr MessageId _xbErrResetFailed{64503};
inline constexpr MessageId _xbErrRewriteFailed{64504};
inline constexpr MessageId _xbErrNoFullAccess{64505};
inline constexpr MessageId _xbErrTruncateFailed{64506};
inline constexpr MessageId _xbErrUnlockFailed{64507};
inline constexpr MessageId _xbErrWriteFailed{64508};
inline constexpr MessageId _xbErrNoSuchFunction{64509};
inline constexpr MessageId _xbErrArgValueNeeded{64510};
inline constexpr MessageId _xbErrArgRange{64511};
inline constexpr MessageId _xbErrMissingSide{64480};
inline constexpr MessageId _xbErrOpConflict{64481};
inline constexpr MessageId _xbErrArgInvalid{64482};
inline constexpr MessageId _xbErrArgEmpty{64483};
inline constexpr MessageId _xbErrArgNotSame{64484};
inline constexpr MessageId _xbErrFieldInvalid{64485};
inline constexpr MessageId _xbErrConstructBad{64486};
inline constexpr MessageId _xbErrNoEndParend{64487};
inline constexpr MessageId _xbErrNoEndPeriod{64488};
inline constexpr MessageId _xbErrNoEndQuote{64489};
inline constexpr MessageId _xbErrNoTrueFalse{64490};
inline constexpr MessageId _xbErrSyntax{64491};
inline constexpr MessageId _xbErrBadEndParend{64492};
inline constexpr MessageId _xbErrVariantAppend{64493};
inline constexpr MessageId _xbErrVariantTypes{64494};
inline constexpr MessageId _xbErrVariantSort{64495};
inline constexpr MessageId _xbErrSortLength{64464};
inline constexpr MessageId _xbErrSortBegun{64465};
inline constexpr MessageId _xbErrCollectionIndex{64466};
inline constexpr MessageId _xbErrFieldData{64467};
inline constexpr MessageId _xbErrFieldNumber{64468};
inline constexpr MessageId _xbErrNumberTooBig{64469};
inline constexpr MessageId _xbErrFieldDate{64470};
inline constexpr MessageId _xbErrFieldName{64471};
inline constexpr MessageId _xbErrFieldInput{64472};
inline constexpr MessageId _xbErrFieldPosition{64473};
inline constexpr MessageId _xbErrFieldType{64474};
inline constexpr MessageId _xbErrFieldTypeUnknown{64475};
inline constexpr MessageId _xbErrBadMemoRecord{64476};
inline constexpr MessageId _xbErrDBFRecordNo{64477};
inline constexpr MessageId _xbErrDBFHeader{64478};
inline constexpr MessageId _xbErrIndexKeySync{64479};
inline constexpr MessageId _xbErrIndexOpen{64448};
inline constexpr MessageId _xbErrIndexCorrupted{64449};
inline constexpr MessageId _xbErrIndexTagMissing{64450};
inline constexpr MessageId _xbErrIndexTagEmpty{64451};
inline constexpr MessageId _xbErrIndexLocks{64452};
inline constexpr MessageId _xbErrIndexCollate{64453};
inline constexpr MessageId _xbErrIndexFind{64454};
inline constexpr MessageId _xbErrIndexKey{64455};
inline constexpr MessageId _xbErrUnExpectedPassword{64456};
inline constexpr MessageId _xbErrNoPassword{64457};
inline constexpr MessageId _xbErrBadPassword{64458};
// clang-format on

// One argument of a message: a text for "%s" or an integer for "%d".
class MessageArg {
  public:
    MessageArg(std::string_view text) : text_(text) {}
    MessageArg(const char* text) : text_(text ? text : "") {}
    MessageArg(const std::string& text) : text_(text) {}
    MessageArg(long long value) : text_(std::to_string(value)), isNumber_(true) {}
    MessageArg(long value) : MessageArg(static_cast<long long>(value)) {}
    MessageArg(int value) : MessageArg(static_cast<long long>(value)) {}
    MessageArg(unsigned value) : MessageArg(static_cast<long long>(value)) {}
    const std::string& text() const { return text_; }
    bool isNumber() const { return isNumber_; }

  private:
    std::string text_;
    bool isNumber_ = false;
};

// The message's current text (English unless the translation layer replaced it); an
// unknown identifier gives an empty text.
std::string messageText(MessageId id);
// Replaces the text of one message, for the translation layer. An empty text restores the
// English one.
void setMessageText(MessageId id, std::string_view text);
// The message's symbolic name ("_xbErrDBFHeader"), for diagnostics.
std::string_view messageName(MessageId id);

// Substitutes "%s" and "%d" in order. Missing arguments leave the directive empty; a "%%"
// is a single "%".
std::string formatMessage(std::string_view format, std::initializer_list<MessageArg> args);
std::string formatMessage(MessageId id, std::initializer_list<MessageArg> args);

// Base of the three engine exceptions. what() is the formatted message and nothing else;
// where() optionally says where a damaged file went wrong ("offset 4128"), for logs and
// the command line's diagnostics, never part of the message itself.
class EXbaseException : public std::runtime_error {
  public:
    explicit EXbaseException(const std::string& message, std::string where = {}, MessageId id = {0})
        : std::runtime_error(message), where_(std::move(where)), id_(id) {}
    std::string message() const { return what(); }
    const std::string& where() const { return where_; }
    // The message's identifier; number 0 for an exception raised with a text of its own.
    MessageId id() const { return id_; }

  private:
    std::string where_;
    MessageId id_;
};

class EXbaseError : public EXbaseException {
  public:
    using EXbaseException::EXbaseException;
};

class EXbaseEncryption : public EXbaseException {
  public:
    using EXbaseException::EXbaseException;
};

class EXbaseExpression : public EXbaseException {
  public:
    using EXbaseException::EXbaseException;
};

// Raising an error: load the text by its name, format it, throw.
[[noreturn]] void xbError(MessageId id, std::initializer_list<MessageArg> args = {});
[[noreturn]] void xbEncryptionError(MessageId id, std::initializer_list<MessageArg> args = {});
[[noreturn]] void xbExpressionError(MessageId id, std::initializer_list<MessageArg> args = {});

// A byte of a file that cannot be right: raises the message (usually "Table Header for %s is
// invalid" or "Error on Read of file %s") for the file, remembering the offset in where().
[[noreturn]] void xbCorrupt(MessageId id, const std::string& fileName, std::int64_t offset);

}  // namespace voltari
