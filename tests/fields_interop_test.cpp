// Typed values agree with Debian's independent xBase readers both ways: tables and memos
// written here read back the same in python3-dbfread and python3-dbf, and tables python3-dbf
// writes are dumped here exactly as dbfread reads them.
#include <gtest/gtest.h>

#include <memory>

#include "storage/codepage.h"
#include "storage/dbf_build.h"
#include "storage/dbf_fields.h"
#include "test_support.h"

namespace voltari {
namespace {

using test::TempDir;

// Prints one canonical JSON line per record, the live records first, then "deleted" and the
// deleted ones: numbers as floats, dates ISO, binary memos base64, empty memos and texts "".
// Modes: dbfread TABLE | dbf TABLE | dump TABLE JSONL (voltari-cli's output); a fourth argument
// names a field to leave out.
const char* kCanonical = R"PY(
import sys, json, base64, datetime, decimal
import dbfread
mode, path = sys.argv[1], sys.argv[2]
skip = sys.argv[4] if len(sys.argv) > 4 else ''
fields = [(f.name, f.type, f.length) for f in dbfread.DBF(path, load=False).fields
          if f.name != skip]
def norm(v, t, length):
    memo_like = t in 'CMG' or (t == 'B' and length == 10)
    if type(v).__name__ == 'Logical':
        import dbf
        return None if v is dbf.Unknown else bool(v)
    if v is None:
        return '' if memo_like else None
    if isinstance(v, bool):
        return v
    if isinstance(v, (int, float, decimal.Decimal)):
        return float(v)
    if isinstance(v, datetime.datetime):
        s = v.strftime('%Y-%m-%dT%H:%M:%S')
        if v.microsecond // 1000:
            s += '.%03d' % (v.microsecond // 1000)
        return s
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, (bytes, bytearray)):
        return base64.b64encode(bytes(v)).decode()
    if isinstance(v, str):
        return v.rstrip(' \x00')
    return repr(v)
def line(values):
    return json.dumps([norm(v, t, n) for v, (_, t, n) in zip(values, fields)], ensure_ascii=False)
live, deleted = [], []
if mode == 'dbfread':
    t = dbfread.DBF(path, char_decode_errors='strict')
    live = [line([r[name] for name, _, _ in fields]) for r in t]
    deleted = [line([r[name] for name, _, _ in fields]) for r in t.deleted]
elif mode == 'dbf':
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    for r in t:
        (deleted if dbf.is_deleted(r) else live).append(line([r[name.lower()] for name, _, _ in fields]))
    t.close()
else:
    for text in open(sys.argv[3], encoding='utf-8'):
        r = json.loads(text, parse_float=float)
        (deleted if r['_deleted'] else live).append(line([r[name] for name, _, _ in fields]))
print('\n'.join(live + ['deleted'] + deleted))
)PY";

// Runs the normalizing script with args as sys.argv[1] onward and returns what it prints; a
// non-zero exit fails the test with the script's stderr, but the output is still returned.
std::string canonical(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", kCanonical};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    const int status = test::runCommand(argv, &out, &err);
    EXPECT_EQ(status, 0) << err;
    return out;
}

// The CLI's dump must succeed without writing to stderr; its JSONL output is then passed through
// the same script in dump mode, so both sides are compared in one canonical form.
std::string dumpCanonical(TempDir& dir, const std::string& table, const std::string& skip = "") {
    std::string out, err;
    EXPECT_EQ(test::runCommand({VOLTARI_CLI, "dump", table}, &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string jsonl = dir.file("dump.jsonl");
    test::writeFile(jsonl, std::vector<std::uint8_t>(out.begin(), out.end()));
    return canonical({"dump", table, jsonl, skip});
}

// name becomes the suffix of the test's name; kind picks the builder: '3', '4' or 'F'.
struct Family {
    const char* name;
    char kind;
};

class OursReadByThem : public ::testing::TestWithParam<Family> {};

TEST_P(OursReadByThem, EveryFieldTypeTheyKnow) {
    if (!test::pythonHasModule("dbfread") || !test::pythonHasModule("dbf"))
        GTEST_SKIP() << "python3-dbfread or python3-dbf is not installed";
    TempDir dir;
    const std::string path = dir.file("ours.dbf");
    const char kind = GetParam().kind;
    {
        XBO_DBFBuild* b = nullptr;
        std::unique_ptr<XBO_DBFBuild> owner;
        // The three builders share the XBO_DBFBuild base, so one owner and one pointer serve them
        // all.
        if (kind == '3') owner = std::make_unique<XBO_DBFBuild>(path);
        if (kind == '4') owner = std::make_unique<XBO_DB4Build>(path);
        if (kind == 'F') owner = std::make_unique<XBO_DBFoxBuild>(path);
        b = owner.get();
        // With cp1252 declared, dbfread decodes the bytes 0xE9 as "é", which the check at the end
        // expects.
        b->LanguageDriver = languageDriverForCodePage("cp1252");
        b->InsertField("NAME", 'C', 20, 0);
        b->InsertField("PRICE", 'N', 9, 2);
        b->InsertField("QTY", 'N', 5, 0);
        // RATE is added only for dBase IV and FoxPro, and PICTURE below only for FoxPro.
        if (kind != '3') b->InsertField("RATE", 'F', 10, 3);
        b->InsertField("BORN", 'D', 8, 0);
        b->InsertField("ACTIVE", 'L', 1, 0);
        b->InsertField("NOTES", 'M', 10, 0);
        if (kind == 'F') b->InsertField("PICTURE", 'G', 10, 0);
    }
    {
        // The braces above end the builder's life before the table is opened on the same path.
        XBO_dBaseFld t(path, "", true, true);
        struct Row {
            const char* name;
            const char* price;
            const char* qty;
            const char* born;
            const char* active;
            std::string notes;
            bool deleted;
        };
        // A 1500-byte memo; for the formats that store a length, a 0x1A goes in its middle to show
        // the text does not end there.
        const std::string longMemo(1500, 'x');
        // The second row is all empty to test blank values; "Y" and "n" are other ways to write
        // logical values; 20240229 is a leap day and 18000101 an early date.
        const Row rows[] = {
            {"Caf\xE9 Ren\xE9", "1234.5", "42", "20020430", "T", "two\r\nlines", false},
            {"", "", "", "", "", "", false},
            // dBase III memos end at their first 0x1A; the other formats store a length.
            {"Negative", "-0.125", "-7", "19991231", "F",
             longMemo + (kind == '3' ? "" : "\x1A") + "end", false},
            {"Gone", "9.99", "1", "20240229", "Y", "deleted memo", true},
            {"Last", "0", "0", "18000101", "n", "short", false},
        };
        for (const Row& r : rows) {
            // The record is blanked before each row, so fields that are not put stay blank.
            t.xbBlank();
            t.xbStringPut("NAME", r.name);
            // Empty numbers are skipped rather than written, so the second row's numbers stay
            // blank.
            if (*r.price) t.xbStringPut("PRICE", r.price);
            if (*r.qty) t.xbStringPut("QTY", r.qty);
            // RATE is a third of PRICE: 1234.5 / 3 = 411.5, the value checked at the end.
            if (kind != '3' && *r.price) t.xbNumberPut("RATE", t.xbNumberGet("PRICE") / 3);
            t.xbStringPut("BORN", r.born);
            t.xbFieldPut("ACTIVE", r.active);
            t.xbStringPut("NOTES", r.notes);
            // The binary memo holds 0x00, 0xFF and 0x1A bytes and is skipped for the nameless
            // second row, which leaves it empty.
            if (kind == 'F' && *r.name) {
                const std::uint8_t bytes[] = {0, 1, 2, 0xFF, 0x1A, 0x1A};
                std::int64_t size = sizeof bytes;
                t.xbMemoSave("PICTURE", bytes, size);
            }
            t.xbAppend();
            // The deletion applies to the record just appended.
            if (r.deleted) t.xbDeleteRec();
        }
        // A memo rewritten longer moves; one rewritten shorter stays.
        t.xbGetRec(1);
        // 700 bytes replace the short two-line memo, and record 5's "short" becomes "s".
        t.xbStringPut("NOTES", std::string(700, 'y'));
        t.xbPutRec(1);
        t.xbGetRec(5);
        t.xbStringPut("NOTES", "s");
        t.xbPutRec(5);
    }
    const std::string ours = dumpCanonical(dir, path);
    // Both sides list the live records first, then the line "deleted", then the deleted record.
    EXPECT_EQ(canonical({"dbfread", path}), ours);
    // python3-dbf cannot read binary G memos (it decodes them as text) nor dBase IV tables
    // with memos; dbfread reads both.
    if (kind != '4') {
        // "-" only fills sys.argv[3], which dbf mode does not read; PICTURE is left out on both
        // sides so the columns match.
        EXPECT_EQ(canonical({"dbf", path, "-", "PICTURE"}), dumpCanonical(dir, path, "PICTURE"));
    }
    // The values themselves, not only agreement: the first live record as dbfread sees it.
    const std::string expected = "[\"Café René\", 1234.5, 42.0, " +
                                 std::string(kind != '3' ? "411.5, " : "") + "\"2002-04-30\"";
    // The first printed line is the first live record, so a prefix of the output is enough.
    EXPECT_EQ(canonical({"dbfread", path}).substr(0, expected.size()), expected);
}

// The lambda names each test after its family, e.g.
// All/OursReadByThem.EveryFieldTypeTheyKnow/dBase3.
INSTANTIATE_TEST_SUITE_P(All, OursReadByThem,
                         ::testing::Values(Family{"dBase3", '3'}, Family{"dBase4", '4'},
                                           Family{"FoxPro", 'F'}),
                         [](const auto& info) { return std::string(info.param.name); });

// python3-dbf writes the table; dbfread's reading of it is what the dump must say.
const char* kWriteWithDbf = R"PY(
import sys, dbf, datetime
kind, path = sys.argv[1], sys.argv[2]
specs = {
    'db3': 'name C(12); qty N(7,2); n N(4,0); born D; ok L; notes M',
    'fp': 'name C(12); qty N(7,2); f F(9,3); born D; ok L; notes M; g G',
    'vfp': 'name C(12); qty N(7,2); f F(9,3); born D; ok L; notes M; i I; b B; y Y; t T; g G',
}
t = dbf.Table(path, specs[kind], dbf_type=kind, codepage='cp866')
t.open(dbf.READ_WRITE)
rows = [
    {'name': 'Привет', 'qty': 12.5, 'born': dbf.Date(2002, 4, 30), 'ok': True, 'notes': 'Ёжик\nв тумане'},
    {},
    {'name': 'minus', 'qty': -0.5, 'born': dbf.Date(1899, 12, 31), 'ok': False, 'notes': 'x' * 900},
]
for i, r in enumerate(rows):
    if r and kind != 'db3':
        r['f'] = 1.125 * (i + 1)
        r['g'] = bytes(range(i, i + 40))
    if r and kind == 'db3':
        r['n'] = i * 11
    if r and kind == 'vfp':
        r.update(i=-2**31 + 1 + i, b=0.1 * (i + 1), y=1234.5678 * (i - 1),
                 t=dbf.DateTime(2024, 2, 29, 23, 59, 58, 123000 * i))
    t.append(r)
dbf.delete(t[1])
t.close()
)PY";

// The parameter is python3-dbf's dbf_type: db3, fp or vfp.
class TheirsDumpedByUs : public ::testing::TestWithParam<const char*> {};

TEST_P(TheirsDumpedByUs, AsDbfreadReadsThem) {
    if (!test::pythonHasModule("dbfread") || !test::pythonHasModule("dbf"))
        GTEST_SKIP() << "python3-dbfread or python3-dbf is not installed";
    TempDir dir;
    const std::string path = dir.file("theirs.dbf");
    std::string out, err;
    ASSERT_EQ(
        test::runCommand({"/usr/bin/python3", "-c", kWriteWithDbf, GetParam(), path}, &out, &err),
        0)
        << err;
    const std::string theirs = canonical({"dbfread", path});
    // json.dumps keeps Cyrillic as it is (ensure_ascii=False) but writes the newline as \n, which
    // is what the C++ literal searches for.
    EXPECT_NE(theirs.find("Ёжик\\nв тумане"), std::string::npos) << theirs;
    EXPECT_EQ(dumpCanonical(dir, path), theirs);
}

INSTANTIATE_TEST_SUITE_P(All, TheirsDumpedByUs, ::testing::Values("db3", "fp", "vfp"));

}  // namespace
}  // namespace voltari
