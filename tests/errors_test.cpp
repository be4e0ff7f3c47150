/*
 * Checks the message catalogue: ids formatted with positional arguments, the numbers that identify
 * texts, run-time replacement of texts, and the exceptions that carry both a formatted text and
 * its id. Each table row pairs an id with its arguments and the exact text expected, and also
 * checks that messageName gives back the id's identifier as spelled in the source. The replacement
 * tests set an empty text again before they return, which restores the built-in English text for
 * the rest of the process.
 */
#include <gtest/gtest.h>

#include <functional>

#include "storage/globals.h"

namespace voltari {
namespace {

// One row of the formatting table: the name is kept as text so a failure can say which row failed
// and so messageName can be compared against it, and the args fill the directives from left to
// right.
struct MessageCase {
    MessageId id;
    std::string_view name;
    std::initializer_list<MessageArg> args;
    std::string expected;
};

TEST(Messages, FormatWithArgumentsInOrder) {
    const MessageCase cases[] = {
        {_xbErrDBFHeader,
         "_xbErrDBFHeader",
         {"/data/a.dbf"},
         "Table Header for /data/a.dbf is invalid"},
        {_xbErrNoFullAccess,
         "_xbErrNoFullAccess",
         {"Truncate", "/x.dbf"},
         "Truncate requires full access to file /x.dbf"},
        {_xbErrDBFRecordNo,
         "_xbErrDBFRecordNo",
         {42, "/t.dbf"},
         "Record number 42 is not in table /t.dbf"},
        {_xbErrSortLength,
         "_xbErrSortLength",
         {240, 0},
         "Sort key length must be 1-240 bytes, is 0"},
        {_xbErrArgValueNeeded,
         "_xbErrArgValueNeeded",
         {"Numeric", 2, "SUBSTR"},
         "Numeric needed for Argument 2 of SUBSTR"},
        {_xbErrNoEndQuote, "_xbErrNoEndQuote", {"'"}, "Missing closing \"'\" on literal"},
        {_xbErrNoTrueFalse, "_xbErrNoTrueFalse", {}, "Expecting \".T.\" or \".F.\""},
        // Ends with a blank and takes no argument.
        {_xbErrInvalidBookmark, "_xbErrInvalidBookmark", {}, "Bookmark is invalid for table "},
        // Two blanks after the full stop.
        {_xbErrOverwriteTable,
         "_xbErrOverwriteTable",
         {},
         "Table exists.  Do you want to overwrite?"},
        {_xbErrBadPassword,
         "_xbErrBadPassword",
         {"p.dbf"},
         "Invalid Password for encrypted file p.dbf"},
    };
    // Both checks run for every row, so a row whose name does not match its id fails even when the
    // formatted text is right.
    for (const auto& c : cases) {
        EXPECT_EQ(formatMessage(c.id, c.args), c.expected) << c.name;
        EXPECT_EQ(messageName(c.id), c.name);
    }
}

// Pins the numeric values of a few ids; looking up a number with no entry, here 1, gives an empty
// text rather than raising.
TEST(Messages, NumbersIdentifyTexts) {
    EXPECT_EQ(_xbErrEngineError.number, 64530);
    EXPECT_EQ(_xbErrRecordLockAlready.number, 64512);
    EXPECT_EQ(_xbErrBadPassword.number, 64458);
    EXPECT_EQ(messageText(MessageId{64500}), "Error on Read of file %s");
    EXPECT_EQ(messageText(MessageId{1}), "");
}

// The single argument fills %s, the %d that follows finds no argument left and expands to nothing,
// and %% yields one percent sign, giving "x requires " followed by "%".
TEST(Messages, MissingArgumentsLeaveDirectivesEmptyAndPercentEscapes) {
    EXPECT_EQ(formatMessage("%s requires %d%%", {"x"}), "x requires %");
}

// setMessageText replaces the text of one id, and its %s still takes the same argument; setting an
// empty text brings back the built-in one.
TEST(Messages, TranslationReplacesTextButKeepsArgumentOrder) {
    setMessageText(_xbErrNoSuchFile, "Файл %s не найден");
    EXPECT_EQ(formatMessage(_xbErrNoSuchFile, {"a.dbf"}), "Файл a.dbf не найден");
    setMessageText(_xbErrNoSuchFile, "");
    EXPECT_EQ(formatMessage(_xbErrNoSuchFile, {"a.dbf"}), "File a.dbf could not be found");
}

// what() holds only the formatted message; xbCorrupt keeps the position apart, so the offset 8
// shows up as "offset 8" through where() and never enters the text.
TEST(Messages, ExceptionsCarryOnlyTheText) {
    try {
        xbEncryptionError(_xbErrNoPassword, {"e.dbf"});
        FAIL();
    } catch (const EXbaseEncryption& e) {
        EXPECT_STREQ(e.what(), "No Password for encrypted file e.dbf");
    }
    EXPECT_THROW(xbExpressionError(_xbErrSyntax, {"1+"}), EXbaseExpression);
    EXPECT_THROW(xbError(_xbErrReadFailed, {"f"}), EXbaseError);
    try {
        xbCorrupt(_xbErrDBFHeader, "c.dbf", 8);
    } catch (const EXbaseError& e) {
        EXPECT_STREQ(e.what(), "Table Header for c.dbf is invalid");
        EXPECT_EQ(e.where(), "offset 8");
    }
}

TEST(Messages, ExceptionsCarryTheirIdThroughATranslation) {
    // A caller that tells failures apart must still do so when the texts are translated.
    setMessageText(_xbErrNoSuchFile, "Файл %s не найден");
    // Each case raises through a different helper and is caught as the common base
    // EXbaseException. Because the text of _xbErrNoSuchFile has been replaced, a matching id shows
    // that the id travels with the exception and is not read back from the text.
    const struct {
        std::function<void()> raise;
        MessageId id;
    } cases[] = {
        {[] { xbError(_xbErrNoSuchFile, {"m.dbt"}); }, _xbErrNoSuchFile},
        {[] { xbEncryptionError(_xbErrNoPassword, {"e.dbf"}); }, _xbErrNoPassword},
        {[] { xbExpressionError(_xbErrSyntax, {"1+"}); }, _xbErrSyntax},
        {[] { xbCorrupt(_xbErrDBFHeader, "c.dbf", 8); }, _xbErrDBFHeader},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "no exception";
        } catch (const EXbaseException& e) {
            EXPECT_EQ(e.id(), c.id) << e.what();
        }
    }
    setMessageText(_xbErrNoSuchFile, "");
    // An exception built from its own text and no id carries id number 0.
    EXPECT_EQ(EXbaseError("own text").id().number, 0);
}

}  // namespace
}  // namespace voltari
