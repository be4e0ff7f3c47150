// Structure changes through the command line, read back by python3-dbfread: fields added,
// dropped, renamed, moved, resized and retyped, the kind and the code page changed; losses stop
// the change with the table untouched unless a flag allows them, and are then listed; indexes
// follow the new structure. Also the index inventory (tags) and info's structural index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "table/alter.h"
#include "test_support.h"

namespace fs = std::filesystem;
using voltari::test::readFile;
using voltari::test::runCli;
using voltari::test::runCommand;
using voltari::test::TempDir;

namespace {

// dBase III table t.dbf in cp866 with a memo and an index t.ntx on NAME; record 2 deleted.
void makeTable(const TempDir& dir, const std::string& kind = "dbase3") {
    const std::string t = dir.file("t.dbf");
    std::string err;
    // The memo field NOTE gives the table its t.dbt file. Each --field is NAME:TYPE:LENGTH with
    // optional decimals.
    ASSERT_EQ(runCli({"create", t, "--kind", kind, "--codepage", "cp866", "--field", "NAME:C:12",
                      "--field", "QTY:N:8:2", "--field", "BORN:D", "--field", "OK:L", "--field",
                      "NOTE:M"},
                     nullptr, &err),
              0)
        << err;
    // Fields a row leaves out stay blank: Bo has no BORN or NOTE and Жук has no OK. dbfread shows
    // these as None.
    const std::vector<std::vector<std::string>> rows = {
        {"NAME=Alexander Gr", "QTY=12.5", "BORN=2001-02-03", "OK=T", "NOTE=first memo"},
        {"NAME=Bo", "QTY=1234.25", "OK=F"},
        {"NAME=Жук", "QTY=-3.75", "BORN=1999-12-31", "NOTE=жёлтый"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args{"append", t};
        args.insert(args.end(), row.begin(), row.end());
        ASSERT_EQ(runCli(args, nullptr, &err), 0) << err;
    }
    // Record 2 (Bo) is only marked deleted and stays in the file, so readBack lists it after the
    // live records.
    ASSERT_EQ(runCli({"delete", t, "2"}, nullptr, &err), 0) << err;
    // The index is built after the delete, over all three records, as its tags output of keys 3
    // shows.
    ASSERT_EQ(runCli({"index", t, dir.file("t.ntx"), "--key", "UPPER(NAME)"}, nullptr, &err), 0)
        << err;
}

// dbfread's view: version, fields, then every record (deleted ones marked). dbfread takes a
// dBase IV memo's length as that of its text, reading 8 bytes past it: the NULs are dropped.
std::string readBack(const std::string& table) {
    // The script prints the version byte and each field as name:type:length:decimals, then the
    // live records, then the deleted ones. With strict decoding, a byte that is invalid in the
    // table's code page makes the script fail rather than be replaced.
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')\n"
        "print(hex(t.header.dbversion), ' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, "
        "f.decimal_count) for f in t.fields))\n"
        "def row(r): return [v.rstrip('\\x00') if isinstance(v, str) else v for v in r.values()]\n"
        "for r in t: print(row(r))\n"
        "for r in t.deleted: print('deleted', row(r))\n";
    std::string out, err;
    // A failed script is recorded as a test failure, but its output is still returned and
    // compared.
    EXPECT_EQ(runCommand({"/usr/bin/python3", "-c", script, table}, &out, &err), 0) << err;
    return out;
}

// These are the rows unchanged, in dbfread's repr. The deleted Bo row comes last because the
// script prints deleted records after the live ones.
const std::string kRow1 = "['Alexander Gr', 12.5, datetime.date(2001, 2, 3), True, 'first memo']";
const std::string kRow2 = "deleted ['Bo', 1234.25, None, False, None]";
const std::string kRow3 = "['Жук', -3.75, datetime.date(1999, 12, 31), None, 'жёлтый']";

// One alter run. The fields below are compared against status, standard output and standard error.
struct AlterCase {
    std::string name;
    std::vector<std::string> options;
    int status;
    std::string readBack;     // expected after the change (unused when status != 0)
    std::string out;          // expected standard output (the losses listed)
    std::string errContains;  // a part of the message on failure
};

TEST(AlterTable, ChangesReadBackByAnotherProgram) {
    if (!voltari::test::pythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
    // The made table as dbfread reports it; memo fields show a length of 10.
    const std::string fields = "NAME:C:12:0 QTY:N:8:2 BORN:D:8:0 OK:L:1:0 NOTE:M:10:0";
    // Expected version bytes: 0x83 for dBase III with a memo field, 0x3 once no memo field
    // remains, 0xf5 for FoxPro and 0x8b for dBase IV. Refusals name the first record that fails:
    // NAME:5 against the 12 characters of "Alexander Gr" in record 1, QTY:6:2 against the 7
    // characters of 1234.25 in record 2.
    const std::vector<AlterCase> cases = {
        {"add a field at the end",
         {"--add", "CITY:C:8"},
         0,
         "0x83 " + fields + " CITY:C:8:0\n" +
             "['Alexander Gr', 12.5, datetime.date(2001, 2, 3), True, 'first memo', '']\n"
             "['Жук', -3.75, datetime.date(1999, 12, 31), None, 'жёлтый', '']\n"
             "deleted ['Bo', 1234.25, None, False, None, '']\n",
         "",
         ""},
        {"drop the memo: the table loses its memo file",
         {"--drop", "NOTE"},
         0,
         "0x3 NAME:C:12:0 QTY:N:8:2 BORN:D:8:0 OK:L:1:0\n"
         "['Alexander Gr', 12.5, datetime.date(2001, 2, 3), True]\n"
         "['Жук', -3.75, datetime.date(1999, 12, 31), None]\n"
         "deleted ['Bo', 1234.25, None, False]\n",
         "",
         ""},
        {"move and widen",
         {"--move", "NOTE:1", "--resize", "QTY:10:3"},
         0,
         "0x83 NOTE:M:10:0 NAME:C:12:0 QTY:N:10:3 BORN:D:8:0 OK:L:1:0\n"
         "['first memo', 'Alexander Gr', 12.5, datetime.date(2001, 2, 3), True]\n"
         "['жёлтый', 'Жук', -3.75, datetime.date(1999, 12, 31), None]\n"
         "deleted [None, 'Bo', 1234.25, None, False]\n",
         "",
         ""},
        {"a text that no longer fits stops the change",
         {"--resize", "NAME:5"},
         1,
         "",
         "",
         "Record 1, field NAME: \"Alexander Gr\" is longer than 5 characters"},
        {"cut when asked, each cut listed",
         {"--resize", "NAME:5", "--truncate"},
         0,
         "0x83 NAME:C:5:0 QTY:N:8:2 BORN:D:8:0 OK:L:1:0 NOTE:M:10:0\n"
         "['Alexa', 12.5, datetime.date(2001, 2, 3), True, 'first memo']\n" +
             kRow3 + "\n" + kRow2 + "\n",
         "{\"recno\": 1, \"field\": \"NAME\", \"kind\": \"cut\", \"old\": \"Alexander Gr\", "
         "\"new\": \"Alexa\"}\n",
         ""},
        {"fewer decimals round only when asked",
         {"--resize", "QTY:8:1"},
         1,
         "",
         "",
         "Record 2, field QTY: 1234.25 has more decimals"},
        {"a number too wide stops the change",
         {"--resize", "QTY:6:2"},
         1,
         "",
         "",
         "Record 2, field QTY: 1234.25 does not fit in 6 characters"},
        {"blanked when asked",
         {"--resize", "QTY:6:2", "--blank-unconvertible"},
         0,
         "0x83 NAME:C:12:0 QTY:N:6:2 BORN:D:8:0 OK:L:1:0 NOTE:M:10:0\n" + kRow1 + "\n" + kRow3 +
             "\ndeleted ['Bo', None, None, False, None]\n",
         "{\"recno\": 2, \"field\": \"QTY\", \"kind\": \"overflow\", \"old\": \"1234.25\", "
         "\"new\": \"\"}\n",
         ""},
        {"retype numbers and dates to text and back",
         {"--retype", "QTY:C:8", "--retype", "BORN:C:8", "--retype", "OK:C:1"},
         0,
         "0x83 NAME:C:12:0 QTY:C:8:0 BORN:C:8:0 OK:C:1:0 NOTE:M:10:0\n"
         "['Alexander Gr', '12.50', '20010203', 'T', 'first memo']\n"
         "['Жук', '-3.75', '19991231', '', 'жёлтый']\n"
         "deleted ['Bo', '1234.25', '', 'F', None]\n",
         "",
         ""},
        {"text that is no number stops a retype",
         {"--retype", "NAME:N:10:2"},
         1,
         "",
         "",
         "Record 1, field NAME: \"Alexander Gr\" does not convert to the new type"},
        {"memo to text",
         {"--retype", "NOTE:C:5", "--truncate"},
         0,
         "0x3 NAME:C:12:0 QTY:N:8:2 BORN:D:8:0 OK:L:1:0 NOTE:C:5:0\n"
         "['Alexander Gr', 12.5, datetime.date(2001, 2, 3), True, 'first']\n"
         "['Жук', -3.75, datetime.date(1999, 12, 31), None, 'жёлты']\n"
         "deleted ['Bo', 1234.25, None, False, '']\n",
         "{\"recno\": 1, \"field\": \"NOTE\", \"kind\": \"cut\", \"old\": \"first memo\", "
         "\"new\": \"first\"}\n"
         "{\"recno\": 3, \"field\": \"NOTE\", \"kind\": \"cut\", \"old\": \"жёлтый\", \"new\": "
         "\"жёлты\"}\n",
         ""},
        {"FoxPro: the memo moves to an .fpt file",
         {"--kind", "foxpro"},
         0,
         "0xf5 " + fields + "\n" + kRow1 + "\n" + kRow3 + "\n" + kRow2 + "\n",
         "",
         ""},
        {"dBase IV",
         {"--kind", "dbase4"},
         0,
         "0x8b " + fields + "\n" + kRow1 + "\n" + kRow3 + "\n" + kRow2 + "\n",
         "",
         ""},
        {"another code page keeps the letters",
         {"--codepage", "cp1251"},
         0,
         "0x83 " + fields + "\n" + kRow1 + "\n" + kRow3 + "\n" + kRow2 + "\n",
         "",
         ""},
        {"a page without the letters stops the change",
         {"--codepage", "cp1252"},
         1,
         "",
         "",
         "Record 3, field NAME: \"Жук\" has characters the new code page lacks"},
        {"renaming a field the index uses stops the change",
         {"--rename", "NAME=FULLNAME"},
         1,
         "",
         "",
         "uses field NAME, which the change renames to FULLNAME"},
        {"dropping it too",
         {"--drop", "NAME", "--rename-in-keys"},
         1,
         "",
         "",
         "uses field NAME, which the change drops"},
        {"renamed in the key when asked",
         {"--rename", "NAME=FULLNAME", "--rename-in-keys"},
         0,
         "0x83 FULLNAME:C:12:0 QTY:N:8:2 BORN:D:8:0 OK:L:1:0 NOTE:M:10:0\n" + kRow1 + "\n" + kRow3 +
             "\n" + kRow2 + "\n",
         "",
         ""},
    };
    // Each case gets a fresh directory and table, so no case sees another's result.
    for (const AlterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeTable(dir);
        const std::string t = dir.file("t.dbf");
        // The bytes before the change, to prove that a refused change writes nothing.
        const auto before = readFile(t);
        const auto memoBefore = readFile(dir.file("t.dbt"));
        const auto indexBefore = readFile(dir.file("t.ntx"));
        // Passing the index makes alter check its key against the change and rebuild it.
        std::vector<std::string> args{"alter", t, "--index", dir.file("t.ntx")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        // A wrong status ends the whole test, since the remaining checks would not apply.
        ASSERT_EQ(runCli(args, &out, &err), c.status) << err;
        // A refusal lists no losses, so its expected output is empty.
        EXPECT_EQ(out, c.out);
        // Nothing but the table, its memo and its index.
        std::vector<std::string> names;
        // The sorted directory listing catches any leftover scratch, backup or stray memo file.
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // On refusal the message must contain the expected part, and the table, memo and index
        // must be byte-for-byte unchanged.
        if (c.status != 0) {
            EXPECT_NE(err.find(c.errContains), std::string::npos) << err;
            EXPECT_EQ(readFile(t), before);
            EXPECT_EQ(readFile(dir.file("t.dbt")), memoBefore);
            EXPECT_EQ(readFile(dir.file("t.ntx")), indexBefore);
            EXPECT_EQ(names, (std::vector<std::string>{"t.dbf", "t.dbt", "t.ntx"}));
            continue;
        }
        EXPECT_EQ(readBack(t), c.readBack);
        // A memo file must remain only while the new structure keeps an M field. Its extension is
        // .fpt when the version is 0xf5 (rfind at 0 is a prefix test) and .dbt otherwise.
        const bool memo = c.readBack.find(":M:") != std::string::npos;
        const std::string memoName = c.readBack.rfind("0xf5", 0) == 0 ? "t.fpt" : "t.dbt";
        std::vector<std::string> expected{"t.dbf", "t.ntx"};
        // t.dbt and t.fpt both sort between t.dbf and t.ntx, so the memo name goes second.
        if (memo) expected.insert(expected.begin() + 1, memoName);
        EXPECT_EQ(names, expected);
        // The index agrees with the new table.
        ASSERT_EQ(runCli({"check", t, "--index", dir.file("t.ntx")}, &out, &err), 0) << out << err;
    }
}

// What the change cannot carry over is refused before anything is written: an encrypted table
// (its records would be written in the clear) and Visual FoxPro tables either way.
TEST(AlterTable, RefusesTablesItCannotConvert) {
    struct Case {
        std::string name, kind;
        bool encrypted;
        std::vector<std::string> options;
        std::string message;
    };
    // The encrypted cases run with the right password file, so only the encryption rule refuses
    // them.
    const std::vector<Case> cases = {
        {"encrypted",
         "dbase3",
         true,
         {"--add", "EXTRA:C:4"},
         "The structure of an encrypted table cannot be changed; remove its password first"},
        {"encrypted, another kind",
         "dbase3",
         true,
         {"--kind", "foxpro"},
         "The structure of an encrypted table cannot be changed"},
        {"Visual FoxPro",
         "vfp",
         false,
         {"--add", "EXTRA:C:4"},
         "The structure of a Visual FoxPro table cannot be changed yet"},
        {"into Visual FoxPro",
         "dbase3",
         false,
         {"--kind", "vfp"},
         "A table cannot be changed into a Visual FoxPro table yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string t = dir.file("t.dbf");
        std::string out, err;
        // The same two fields for every kind, including vfp, so each refusal depends only on the
        // kind or the password.
        ASSERT_EQ(
            runCli({"create", t, "--kind", c.kind, "--field", "NAME:C:8", "--field", "NOTE:M"},
                   &out, &err),
            0)
            << err;
        ASSERT_EQ(runCli({"append", t, "NAME=secret", "NOTE=hidden memo"}, &out, &err), 0) << err;
        std::vector<std::string> args{"alter", t};
        if (c.encrypted) {
            // The password is the two bytes "pw". The password command sets it, and alter gets the
            // same file.
            voltari::test::writeFile(dir.file("pw"), {'p', 'w'});
            ASSERT_EQ(runCli({"password", t, "--new-password-file", dir.file("pw")}, &out, &err), 0)
                << err;
            args.insert(args.end(), {"--password-file", dir.file("pw")});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The snapshot covers every file in the directory, with its bytes, including pw.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> before;
        for (const auto& e : fs::directory_iterator(dir.path()))
            before.push_back({e.path().filename().string(), readFile(e.path().string())});
        std::sort(before.begin(), before.end());
        EXPECT_NE(runCli(args, &out, &err), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> after;
        for (const auto& e : fs::directory_iterator(dir.path()))
            after.push_back({e.path().filename().string(), readFile(e.path().string())});
        std::sort(after.begin(), after.end());
        // The refusal must leave the set of files and every byte unchanged.
        EXPECT_EQ(after, before);
    }
}

TEST(AlterTable, StructuralIndexFollowsTheTable) {
    TempDir dir;
    // The index f.cdx shares the table's base name, which info reports as its structural index.
    const std::string t = dir.file("f.dbf");
    std::string out, err;
    ASSERT_EQ(runCli({"create", t, "--kind", "foxpro", "--field", "NAME:C:10", "--field", "N:N:5"},
                     nullptr, &err),
              0)
        << err;
    // Records 1 to 3 are pear, apple and fig, each with N = 7.
    for (const char* name : {"pear", "apple", "fig"})
        ASSERT_EQ(runCli({"append", t, std::string("NAME=") + name, "N=7"}, nullptr, &err), 0)
            << err;
    const std::string cdx = dir.file("f.cdx");
    // Since N = 7 > 1 for every record, the FOR condition keeps all three keys.
    ASSERT_EQ(runCli({"index", t, cdx, "--tag", "NAME", "--key", "NAME", "--for", "N > 1"}, nullptr,
                     &err),
              0)
        << err;
    ASSERT_EQ(runCli({"index", t, cdx, "--tag", "BYN", "--key", "STR(N)+NAME", "--descending"},
                     nullptr, &err),
              0)
        << err;
    // The structural index opens with the table: a rename needs the keys renamed too.
    ASSERT_EQ(runCli({"alter", t, "--rename", "N=QTY"}, &out, &err), 1);
    EXPECT_NE(err.find("Index tag BYN uses field N"), std::string::npos) << err;
    // The added field makes the table's layout change as well as the field name.
    ASSERT_EQ(
        runCli({"alter", t, "--rename", "N=QTY", "--rename-in-keys", "--add", "X:C:3"}, &out, &err),
        0)
        << err;
    // After the alter, the header flag byte at offset 28 must still have bit 0x01 set, marking a
    // structural index.
    EXPECT_EQ(readFile(t)[28] & 0x01, 0x01);
    ASSERT_EQ(runCli({"tags", cdx}, &out, &err), 0) << err;
    // Both the key and the FOR condition are renamed. key_length 20 is NAME's 10 plus 10 from
    // STR(QTY).
    EXPECT_EQ(out,
              "{\"name\": \"BYN\", \"key\": \"STR(QTY)+NAME\", \"for\": null, \"unique\": false, "
              "\"descending\": true, \"collation\": \"MACHINE\", \"key_type\": \"C\", "
              "\"key_length\": 20, \"keys\": 3}\n"
              "{\"name\": \"NAME\", \"key\": \"NAME\", \"for\": \"QTY > 1\", \"unique\": false, "
              "\"descending\": false, \"collation\": \"MACHINE\", \"key_type\": \"C\", "
              "\"key_length\": 10, \"keys\": 3}\n");
    ASSERT_EQ(runCli({"check", t, "--index", cdx}, &out, &err), 0) << out << err;
    ASSERT_EQ(runCli({"info", t}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"structural_index\": \"" + cdx + "\""), std::string::npos) << out;
    ASSERT_EQ(runCli({"dump", t, "--index", cdx, "--tag", "NAME"}, &out, &err), 0) << err;
    // In NAME order the records are apple (2), fig (3), pear (1).
    EXPECT_EQ(voltari::test::recnos(out), (std::vector<std::string>{"2", "3", "1"}));
}

// A single-order file has one tag, named after the file itself and with no collation.
TEST(AlterTable, TagsOfSingleOrderFilesAndInfoWithoutStructuralIndex) {
    TempDir dir;
    std::string out, err;
    const std::string t = dir.file("t.dbf");
    makeTable(dir);
    ASSERT_EQ(runCli({"tags", dir.file("t.ntx")}, &out, &err), 0) << err;
    // key_length 12 is the width of NAME, which UPPER keeps.
    EXPECT_EQ(out,
              "{\"name\": \"t.ntx\", \"key\": \"UPPER(NAME)\", \"for\": null, \"unique\": false, "
              "\"descending\": false, \"collation\": null, \"key_type\": \"C\", \"key_length\": "
              "12, \"keys\": 3}\n");
    ASSERT_EQ(runCli({"info", t}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"structural_index\": null"), std::string::npos) << out;
    // What is no index file is refused with a message.
    EXPECT_EQ(runCli({"tags", t}, &out, &err), 1);
    voltari::test::writeText(dir.file("bad.cdx"), "not an index");
    EXPECT_EQ(runCli({"tags", dir.file("bad.cdx")}, &out, &err), 1);
    EXPECT_FALSE(err.empty());
}

// Names come back upper-cased and in order of appearance. Function names, operators such as .AND.
// and .NOT., and text in quotes or brackets are left out. An alias and its field (T->NAME) count
// as two names.
TEST(AlterTable, ExpressionNames) {
    struct Case {
        std::string expression;
        std::vector<std::string> names;
    } cases[] = {
        {"UPPER(name)+STR(qty,5)", {"NAME", "QTY"}},
        {"'name' + [qty] + \"x\" + city", {"CITY"}},
        {"a .AND. .NOT. b", {"A", "B"}},
        {"T->NAME", {"T", "NAME"}},
    };
    for (const Case& c : cases) EXPECT_EQ(voltari::expressionNames(c.expression), c.names);
    // The rename ignores case, but leaves the quoted 'name' and the longer word NAMES alone.
    EXPECT_EQ(voltari::renameInExpression("UPPER(Name)+'name'+NAMES", "NAME", "FULL"),
              "UPPER(FULL)+'name'+NAMES");
}

}  // namespace
