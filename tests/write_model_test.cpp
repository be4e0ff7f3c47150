// The write paths against a model: one shared table with its memo, an NTX and a CDX of several
// tags (unique, FOR, descending, UPPER() of cp866 text), driven through a seeded mix of
// dataset edits, posts, cancels, appends, deletions, recalls, order and filter switches,
// seeks, ranges, row counts and writes by a second program. After every step the table, the
// memo and every tag must be what the plain in-memory model says a fresh build would give,
// the index check must pass, and the dataset's view must show the model's rows.
//
// VOLTARI_MODEL_SEED and VOLTARI_MODEL_STEPS choose the run (scripts/soak.sh sets them); a
// failure prints the seed, the step and every operation so far, so that it can be replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "index/check.h"
#include "storage/dbf_build.h"
#include "storage/globals.h"
#include "table/dataset.h"
#include "table/handler.h"
#include "test_support.h"

namespace voltari {
namespace {

// Drives a table layer and a plain in-memory copy of it, recs_, from one seeded generator. Each
// tag and filter is kept twice: once as expression text for the library and once as a lambda that
// computes the same key or condition on a Rec. Each step acts on the dataset, the helper process
// or the command line, then updates recs_ and logs itself. After each step, run rebuilds the
// expected tag orders and view from recs_ alone and compares them with the files and the dataset.
// setup must build the files and start the helper before openDataset, which also fills in the NTX
// tag's name in tags_[0].
constexpr int kNameLen = 10, kKeyLen = 4;

// Cyrillic (the Russian alphabet with Ё) and ASCII from UTF-8 to cp866.
std::string cp866(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A lead byte of 0x80 or above is taken as the start of a two-byte sequence: its low five
        // bits and the next byte's low six give the code point, e.g. д (D0 B4) gives 0x434, which
        // falls in the second range and becomes 0xA4; a code point outside every range becomes
        // '?'.
        const unsigned u = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        i += 2;
        unsigned b = '?';
        if (u >= 0x410 && u <= 0x42F)
            b = 0x80 + (u - 0x410);  // А-Я
        else if (u >= 0x430 && u <= 0x43F)
            b = 0xA0 + (u - 0x430);  // а-п
        else if (u >= 0x440 && u <= 0x44F)
            b = 0xE0 + (u - 0x440);  // р-я
        else if (u == 0x401)
            b = 0xF0;  // Ё
        else if (u == 0x451)
            b = 0xF1;  // ё
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// UPPER() of cp866 text as the table's code page defines it.
std::string upper866(std::string text) {
    // Each lowercase letter moves to its uppercase position: ASCII and а-п (0xA0-0xAF) by 0x20,
    // р-я (0xE0-0xEF) by 0x50 to 0x90-0x9F, ё to Ё; so д 0xA4 becomes Д 0x84, and any other byte
    // is left as it is.
    for (char& ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            c -= 0x20;
        else if (c >= 0xA0 && c <= 0xAF)
            c -= 0x20;
        else if (c >= 0xE0 && c <= 0xEF)
            c -= 0x50;
        else if (c == 0xF1)
            c = 0xF0;
        ch = static_cast<char>(c);
    }
    return text;
}

// resize pads short text with blanks and cuts longer text, so the result is always exactly the
// field's width; "ёж" in cp866 is two bytes and gets eight blanks.
std::string pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Two lowercase digits per byte, high nibble first: byte 0x41 gives "41". A value containing
// blanks or non-ASCII bytes thus becomes one space-free word in the helper's command line.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Printable ASCII passes through, and every other byte becomes \xNN. A literal backslash is
// escaped too, so it cannot be read as the start of an escape.
std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out.push_back(static_cast<char>(c));
        else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// One model row in the byte form the table holds: fields padded to their widths, plus the deletion
// flag and the memo text. Entry i of recs_ is record number i + 1.
struct Rec {
    bool deleted = false;
    std::string name = std::string(kNameLen, ' ');  // cp866, padded
    std::string k = std::string(kKeyLen, ' ');      // padded
    int n = 0;
    std::string note;  // memo text, empty: none
};

// Pairs what IndexOn is given with the model's version of it: keyOf must give strings whose byte
// order is the tag's key order, and accepts stands for the FOR expression.
struct TagDef {
    std::string file;  // in the table's folder
    std::string tag;   // of the CDX; "" for the NTX
    std::string key, forExpr;
    // character is false only for ND, whose key is numeric; seekStep and rangeStep move to another
    // order instead of using such a tag.
    bool unique = false, descending = false, character = true;
    std::function<std::string(const Rec&)> keyOf;  // sorts as the tag orders
    std::function<bool(const Rec&)> accepts;
};

// Right-aligned in six columns like STR(N,6): 42 gives four blanks and then "42", so for N from 0
// to 999 the text sorts in numeric order.
std::string str6(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%6d", n);
    return text;
}

// The NTX must come first: openDataset gives tags_[0] the name the dataset reports, and
// compareFiles reads that tag as tag 0 of nk.ntx.
std::vector<TagDef> tagDefs() {
    const auto all = [](const Rec&) { return true; };
    std::vector<TagDef> tags;
    tags.push_back({"nk.ntx", "", "STR(N,6)+K", "", false, false, true,
                    [](const Rec& r) { return str6(r.n) + r.k; }, all});
    tags.push_back(
        {"tags.cdx", "KU", "K", "", true, false, true, [](const Rec& r) { return r.k; }, all});
    tags.push_back({"tags.cdx", "NF", "NAME", "N >= 500", false, false, true,
                    [](const Rec& r) { return r.name; }, [](const Rec& r) { return r.n >= 500; }});
    tags.push_back({"tags.cdx", "ND", "N", "", false, true, false,
                    [](const Rec& r) {
                        char text[16];
                        // Ten zero-padded digits make string order match numeric order for the
                        // non-negative N used here; 7 becomes "0000000007".
                        std::snprintf(text, sizeof text, "%010d", r.n);
                        return std::string(text);
                    },
                    all});
    tags.push_back({"tags.cdx", "UP", "UPPER(NAME)", "", false, false, true,
                    [](const Rec& r) { return upper866(r.name); }, all});
    return tags;
}

struct FilterDef {
    std::string text;  // in the table's code page
    std::function<bool(const Rec&)> accepts;
};

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The language's "=" on texts: equal without trailing blanks (no prefix matching).
std::vector<FilterDef> filterDefs() {
    // The name is spliced into the filter text as cp866 bytes, the code page the filter text is
    // written in.
    const std::string ivanov = cp866("ИВАНОВ");
    return {
        {"N >= 300", [](const Rec& r) { return r.n >= 300; }},
        {"K = \"B\"", [](const Rec& r) { return trimmed(r.k) == "B"; }},
        {"UPPER(NAME) = \"" + ivanov + "\"",
         [ivanov](const Rec& r) { return trimmed(upper866(r.name)) == ivanov; }},
        {"N < 200 .OR. K = \"A\"", [](const Rec& r) { return r.n < 200 || trimmed(r.k) == "A"; }},
    };
}

// Case variants of one name, such as Иванов and ИВАНОВ, give equal UPPER keys from different
// stored bytes. The list is converted and padded once, on first use.
const std::vector<std::string>& nameChoices() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const char* n : {"Иванов", "иванова", "ИВАНОВ", "Ивлев", "петров", "Петров", "ёж",
                              "Ёлкин", "щука", "Smith", "smith", "Abel", "ivy", "Zorin"})
            out.push_back(pad(cp866(n), kNameLen));
        return out;
    }();
    return names;
}

// Used for command-line writes, whose values travel as process arguments; randomRec picks from
// these five by index.
const std::vector<std::string>& asciiNameChoices() {
    static const std::vector<std::string> names = {"Smith", "smith", "Abel", "ivy", "Zorin"};
    return names;
}

// Keys share prefixes (A and AB, B and BC), so prefix seeks, ranges and the unique tag KU often
// meet duplicates; each fits in kKeyLen.
const std::vector<std::string> kKeyChoices = {"A", "B", "C", "D", "AB", "BC"};

class WriteModel {
  public:
    // The generator is seeded only here, so the seed fixes every choice of the run, including the
    // draws searchKeyFrom makes on rng_.
    WriteModel(std::uint64_t seed, int steps) : seed_(seed), steps_(steps), rng_(seed) {}

    // Runs the steps; returns an empty text, or what went wrong with everything to replay it.
    std::string run();
    // Number of steps completed, which is also what the test prints.
    int operations() const { return operations_; }

  private:
    // ---- randomness ----
    int pick(int bound) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(bound)); }
    bool chance(int percent) { return pick(100) < percent; }
    Rec randomRec(bool asciiOnly);
    std::string randomNote(bool asciiOnly);

    // ---- the model ----
    std::vector<int> tagOrder(const TagDef& t) const;
    std::vector<int> view() const;  // record numbers the dataset should show, in order
    bool visible(const Rec& r) const;

    // ---- setup and steps ----
    void setup();
    void openDataset();
    void step();
    void editStep(bool post);
    void appendStep();
    void deleteStep(bool recall);
    void orderStep();
    void filterStep();
    void seekStep();
    void rangeStep();
    void countStep();
    void externalStep();
    void reopenStep();
    void setFields(const Rec& from, const Rec& to);

    // ---- comparison ----
    std::string compareFiles();
    std::string compareView();
    std::string compareRow(int recno, const char* where);

    // Entries appear in the failure report numbered from 0.
    void log(const std::string& text) { ops_.push_back(text); }
    // Every mismatch is thrown, so that run's handler can add the seed, the step and the log.
    [[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

    std::uint64_t seed_;
    int steps_;
    std::mt19937_64 rng_;
    int operations_ = 0;
    std::vector<std::string> ops_;

    test::TempDir dir_;
    std::vector<TagDef> tags_ = tagDefs();
    std::vector<FilterDef> filters_ = filterDefs();
    std::vector<Rec> recs_;
    std::unique_ptr<TXbaseDataSet> ds_;
    // Has the same files open for the whole run and writes only when sent a command line.
    std::unique_ptr<test::ChildProcess> other_;
    int order_ = -1;   // index into tags_, -1 physical
    int filter_ = -1;  // index into filters_, -1 none
    // Mirrors the dataset's UseDeleted: whether deleted rows belong to the view.
    bool useDeleted_ = false;
};

// asciiOnly limits the name and the note's word to ASCII, for values passed as command-line text;
// the key and number are drawn the same way either way.
Rec WriteModel::randomRec(bool asciiOnly) {
    Rec r;
    r.name =
        asciiOnly
            ? pad(asciiNameChoices()[static_cast<std::size_t>(pick(5))], kNameLen)
            : nameChoices()[static_cast<std::size_t>(pick(static_cast<int>(nameChoices().size())))];
    r.k = pad(kKeyChoices[static_cast<std::size_t>(pick(static_cast<int>(kKeyChoices.size())))],
              kKeyLen);
    r.n = pick(1000);
    r.note = randomNote(asciiOnly);
    return r;
}

// Four equally likely kinds: no note, a short ASCII one, a word plus 0 to 39 x's, or "long " and
// 400 to 1299 repeats of one letter, which is 405 to 1304 bytes.
std::string WriteModel::randomNote(bool asciiOnly) {
    switch (pick(4)) {
        case 0:
            return {};
        case 1:
            return "note " + std::to_string(pick(100000));
        case 2:
            return (asciiOnly ? std::string("memo") : cp866("заметка")) + " " +
                   std::string(static_cast<std::size_t>(pick(40)), 'x');
        default:  // over a block
            return "long " + std::string(static_cast<std::size_t>(400 + pick(900)),
                                         static_cast<char>('a' + pick(26)));
    }
}

// Gives what a fresh build of the tag would hold. Records the FOR lambda rejects are skipped, and
// deleted ones stay in, since no accepts lambda looks at the flag. The rest are sorted by key,
// then by record number.
std::vector<int> WriteModel::tagOrder(const TagDef& t) const {
    struct Entry {
        std::string key;
        int recno;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < recs_.size(); ++i) {
        const Rec& r = recs_[i];
        if (!t.accepts(r)) continue;
        std::string key = t.keyOf(r);
        // Unique: the first record in record order holds the key.
        if (t.unique && std::any_of(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.key == key; }))
            continue;
        entries.push_back({std::move(key), static_cast<int>(i + 1)});
    }
    // A descending CDX tag is the ascending one read backwards: equal keys come in descending
    // record order.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.key != b.key) return t.descending ? a.key > b.key : a.key < b.key;
        // For ND with N = 5 in records 3 and 7, record 7 comes first.
        return t.descending ? a.recno > b.recno : a.recno < b.recno;
    });
    std::vector<int> order;
    for (const Entry& e : entries) order.push_back(e.recno);
    return order;
}

// The two rules the dataset applies on top of its order: deleted rows appear only with UseDeleted,
// and the current filter's condition must hold.
bool WriteModel::visible(const Rec& r) const {
    if (r.deleted && !useDeleted_) return false;
    return filter_ < 0 || filters_[static_cast<std::size_t>(filter_)].accepts(r);
}

// Physical order is 1..n. A tag order has already dropped records that fail its FOR condition and
// repeated keys of a unique tag, and visibility then removes more.
std::vector<int> WriteModel::view() const {
    std::vector<int> order;
    if (order_ < 0) {
        for (std::size_t i = 0; i < recs_.size(); ++i) order.push_back(static_cast<int>(i + 1));
    } else {
        order = tagOrder(tags_[static_cast<std::size_t>(order_)]);
    }
    std::vector<int> out;
    for (int r : order)
        if (visible(recs_[static_cast<std::size_t>(r - 1)])) out.push_back(r);
    return out;
}

// Writes the first rows through an unindexed dataset, builds every tag afterwards with IndexOn and
// closes, so the first compareFiles checks a bulk build. Only then do the helper and the tested
// dataset open the files.
void WriteModel::setup() {
    const std::string table = dir_.file("t.dbf");
    {
        XBO_DBFBuild build(table);
        build.LanguageDriver = 0x65;  // cp866
        build.InsertField("NAME", 'C', kNameLen, 0);
        build.InsertField("K", 'C', kKeyLen, 0);
        build.InsertField("N", 'N', 6, 0);
        build.InsertField("NOTE", 'M', 10, 0);
        build.Complete();
    }
    TXbaseDataSet ds;
    ds.TranslateASCII = false;
    ds.SetDatabaseName(dir_.path().string());
    ds.SetTableName("t.dbf");
    ds.Open();
    // Between 20 and 49 records.
    const int initial = 20 + pick(30);
    for (int i = 0; i < initial; ++i) {
        Rec r = randomRec(false);
        ds.Append();
        ds.FieldByName("NAME").SetAsString(r.name);
        ds.FieldByName("K").SetAsString(r.k);
        ds.FieldByName("N").SetAsInteger(r.n);
        // An empty note means no memo, so nothing is saved for it.
        if (!r.note.empty()) ds.MemoSave("NOTE", r.note);
        ds.Post();
        recs_.push_back(r);
    }
    for (const TagDef& t : tags_)
        ds.IndexOn(t.file, t.tag, t.key, t.forExpr,
                   t.unique ? XBsetIndexUnique::Unique : XBsetIndexUnique::Duplicates,
                   t.descending ? XBsetSortStatus::Descending : XBsetSortStatus::Ascending);
    ds.Close();
    log("setup " + std::to_string(initial) + " records");

    // The helper gets the folder, the table and both index files. It answers "ok" once ready, and
    // one line for each later command.
    other_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        test::helperPath("model_writer"), dir_.path().string(), "t.dbf", "nk.ntx", "tags.cdx"});
    if (const std::string line = other_->readLine(); line != "ok") fail("model_writer: " + line);
    // Drawn once here; after this only reopenStep changes it.
    useDeleted_ = chance(50);
    openDataset();
}

// Replaces any previous dataset, and resets the model's order and filter to what a fresh open
// gives: physical order, no filter.
void WriteModel::openDataset() {
    ds_ = std::make_unique<TXbaseDataSet>();
    ds_->TranslateASCII = false;
    ds_->UseDeleted = useDeleted_;
    ds_->SetDatabaseName(dir_.path().string());
    ds_->SetTableName("t.dbf");
    ds_->SetIndexFiles({"nk.ntx", "tags.cdx"});
    ds_->Open();
    // Every tag by its name; the NTX's is the one the CDX does not have.
    std::vector<std::string> names = ds_->GetIndexTagList();
    if (names.size() != tags_.size())
        fail("the dataset opened " + std::to_string(names.size()) + " tags");
    for (std::size_t i = 1; i < tags_.size(); ++i) {
        const auto at = std::find(names.begin(), names.end(), tags_[i].tag);
        if (at == names.end()) fail("the dataset has no tag " + tags_[i].tag);
        names.erase(at);
    }
    // Exactly one name is left here, since the counts matched and four CDX names were removed.
    // orderStep passes this name to SetIndexName from now on.
    tags_[0].tag = names[0];
    order_ = -1;
    filter_ = -1;
}

// Checks the files after setup, then checks the files and the view after each step. Any exception,
// from fail or from the library, ends the run and becomes the report.
std::string WriteModel::run() {
    std::string step = "setup";
    try {
        setup();
        if (std::string diff = compareFiles(); !diff.empty()) fail(diff);
        for (int s = 1; s <= steps_; ++s) {
            // Names the step in progress for the report.
            step = std::to_string(s);
            this->step();
            ++operations_;
            if (std::string diff = compareFiles(); !diff.empty()) fail(diff);
            if (std::string diff = compareView(); !diff.empty()) fail(diff);
        }
        // finish is reached only when every step passed.
        if (other_) other_->finish();
        return {};
    } catch (const std::exception& e) {
        std::ostringstream out;
        out << "seed " << seed_ << " step " << step << ": " << e.what() << "\n"
            << "replay: VOLTARI_MODEL_SEED=" << seed_ << " VOLTARI_MODEL_STEPS=" << operations_ + 1
            << "\noperations:\n";
        for (std::size_t i = 0; i < ops_.size(); ++i) out << "  " << i << " " << ops_[i] << "\n";
        return out.str();
    }
}

void WriteModel::step() {
    // Weights: edit+post 22%, edit+cancel 6%, append 8%, delete 6%, recall 4%, order 7%, filter
    // 6%, seek 8%, range 5%, count 5%, external write 21%, reopen 2%.
    const int kind = pick(100);
    if (kind < 22)
        editStep(true);
    else if (kind < 28)
        editStep(false);
    else if (kind < 36)
        appendStep();
    else if (kind < 42)
        deleteStep(false);
    else if (kind < 46)
        deleteStep(true);
    else if (kind < 53)
        orderStep();
    else if (kind < 59)
        filterStep();
    else if (kind < 67)
        seekStep();
    else if (kind < 72)
        rangeStep();
    else if (kind < 77)
        countStep();
    else if (kind < 98)
        externalStep();
    else
        reopenStep();
}

// A row of the view, or 0 when the view is empty.
int pickRow(const std::vector<int>& rows, int index) {
    // The index wraps: a draw of 999 in a seven-row view gives rows[5].
    return rows.empty() ? 0 : rows[static_cast<std::size_t>(index) % rows.size()];
}

// First checks that the dataset stands on recno, since comparing fields of another row would
// mislead. Then it compares each field with the model, repadding the dataset's text so it matches
// the model's padded bytes however trailing blanks come back.
std::string WriteModel::compareRow(int recno, const char* where) {
    const Rec& want = recs_[static_cast<std::size_t>(recno - 1)];
    TXbaseDataSet& ds = *ds_;
    std::ostringstream out;
    if (ds.RecNo() != recno) {
        out << where << ": on record " << ds.RecNo() << ", expected " << recno;
        return out.str();
    }
    const std::string name = pad(ds.FieldByName("NAME").AsString(), kNameLen);
    const std::string k = pad(ds.FieldByName("K").AsString(), kKeyLen);
    const std::int64_t n = ds.FieldByName("N").AsInteger();
    const std::string note = ds.FieldByName("NOTE").AsString();
    if (name != want.name || k != want.k || n != want.n || note != want.note ||
        ds.IsDeleted() != want.deleted)
        out << where << ": record " << recno << " shows NAME=" << printable(name) << " K=" << k
            << " N=" << n << " deleted=" << ds.IsDeleted() << " note(" << note.size()
            << "), the model has NAME=" << printable(want.name) << " K=" << want.k
            << " N=" << want.n << " deleted=" << want.deleted << " note(" << want.note.size()
            << ")";
    return out.str();
}

// Writes only the fields that differ from `from`, so an edit that changes nothing writes nothing.
// The memo goes through MemoSave, also when the note was emptied.
void WriteModel::setFields(const Rec& from, const Rec& to) {
    TXbaseDataSet& ds = *ds_;
    if (to.name != from.name) ds.FieldByName("NAME").SetAsString(to.name);
    if (to.k != from.k) ds.FieldByName("K").SetAsString(to.k);
    if (to.n != from.n) ds.FieldByName("N").SetAsInteger(to.n);
    if (to.note != from.note) ds.MemoSave("NOTE", to.note);
}

std::string describe(const Rec& r) {
    return "NAME=" + printable(r.name) + " K=" + r.k + " N=" + std::to_string(r.n) + " note(" +
           std::to_string(r.note.size()) + ")";
}

// Picks a visible row, since the dataset can only be positioned on what it shows. Each field
// changes with its own chance, and the model takes the new values only on post.
void WriteModel::editStep(bool post) {
    const int recno = pickRow(view(), pick(1000));
    if (recno == 0) return log("edit: empty view");
    TXbaseDataSet& ds = *ds_;
    ds.SetRecNo(recno);
    ds.Edit();
    // The edit starts from the record as it is on disk now.
    if (std::string diff = compareRow(recno, "after Edit"); !diff.empty()) {
        log("edit " + std::to_string(recno));
        fail(diff);
    }
    Rec& rec = recs_[static_cast<std::size_t>(recno - 1)];
    Rec next = rec;
    const Rec fresh = randomRec(false);
    if (chance(50)) next.name = fresh.name;
    if (chance(50)) next.k = fresh.k;
    if (chance(50)) next.n = fresh.n;
    if (chance(30)) next.note = fresh.note;
    // Counting while the edit is pending puts RecordCount between the field writes and Post or
    // Cancel; ExactCount is reset so later steps count the default way.
    const bool countBetween = chance(30);
    log(std::string(post ? "edit+post " : "edit+cancel ") + std::to_string(recno) + " -> " +
        describe(next) + (countBetween ? " (exact count before the end)" : ""));
    setFields(rec, next);
    if (countBetween) {
        ds.ExactCount = chance(70);
        (void)ds.RecordCount();
        ds.ExactCount = false;
    }
    if (post) {
        ds.Post();
        // The model changes only after Post returns, so a throwing Post leaves it at the old
        // values.
        rec = next;
    } else {
        // After Cancel the record must read as before the edit, and the next compareFiles checks
        // that.
        ds.Cancel();
    }
}

void WriteModel::appendStep() {
    TXbaseDataSet& ds = *ds_;
    const Rec r = randomRec(false);
    log("append " + describe(r));
    ds.Append();
    // From a blank Rec, an N of 0 and an empty note are never written, so the model expects a
    // fresh record to read back as N 0 with no memo.
    setFields(Rec{}, r);
    if (chance(20)) {
        ds.ExactCount = true;
        (void)ds.RecordCount();
        ds.ExactCount = false;
    }
    ds.Post();
    // The new record's number is the new size of recs_.
    recs_.push_back(r);
}

// Delete picks visible rows that are not deleted, and recall picks visible deleted ones; with
// useDeleted_ off, deleted rows are hidden, so recall finds none.
void WriteModel::deleteStep(bool recall) {
    TXbaseDataSet& ds = *ds_;
    std::vector<int> rows;
    for (int r : view())
        if (recs_[static_cast<std::size_t>(r - 1)].deleted == recall) rows.push_back(r);
    const int recno = pickRow(rows, pick(1000));
    if (recno == 0) return log(recall ? "recall: none in view" : "delete: none in view");
    log((recall ? "recall " : "delete ") + std::to_string(recno));
    ds.SetRecNo(recno);
    if (recall)
        ds.Recall();
    else
        ds.Delete();
    recs_[static_cast<std::size_t>(recno - 1)].deleted = !recall;
}

void WriteModel::orderStep() {
    // pick gives 0 to 5, so order_ runs from -1 (physical) to 4, each equally likely.
    order_ = pick(static_cast<int>(tags_.size()) + 1) - 1;
    const std::string name = order_ < 0 ? "" : tags_[static_cast<std::size_t>(order_)].tag;
    log("order " + (name.empty() ? std::string("(physical)") : name));
    ds_->SetIndexName(name);
}

void WriteModel::filterStep() {
    // filter_ runs from -1 (off) to 3, each equally likely.
    filter_ = pick(static_cast<int>(filters_.size()) + 1) - 1;
    if (filter_ < 0) {
        log("filter off");
        ds_->SetFiltered(false);
        return;
    }
    log("filter " + printable(filters_[static_cast<std::size_t>(filter_)].text));
    ds_->SetFilter(filters_[static_cast<std::size_t>(filter_)].text);
    ds_->SetFiltered(true);
}

// A prefix of a key some record has (or had), sometimes changed so that it is between keys.
std::string searchKeyFrom(const std::string& key, std::mt19937_64& rng) {
    // Takes 1 to size bytes, drops trailing blanks, and keeps at least the first byte; for the NTX
    // key "   123A   " a cut of two leaves only blanks, so " " is used. A third of the time the
    // last byte is raised by one, so "AB" may become "AC", which lies between keys. Two draws are
    // always made, which keeps replay in step.
    std::string s = key.substr(0, 1 + rng() % key.size());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) s = key.substr(0, 1);
    if (rng() % 3 == 0) s.back() = static_cast<char>(static_cast<unsigned char>(s.back()) + 1);
    return s;
}

void WriteModel::seekStep() {
    // Without a character order the step only switches order, which still draws and logs.
    if (order_ < 0 || !tags_[static_cast<std::size_t>(order_)].character) {
        orderStep();
        return;
    }
    const TagDef& t = tags_[static_cast<std::size_t>(order_)];
    const Rec& some = recs_[static_cast<std::size_t>(pick(static_cast<int>(recs_.size())))];
    const std::string key = searchKeyFrom(t.keyOf(some), rng_);
    const bool nearMatch = chance(50);
    log("seek " + t.tag + " " + printable(key) + (nearMatch ? " near" : ""));
    // The first entry whose key (as far as the search key goes) is not below it, then the
    // first of those the view shows.
    std::optional<int> landing;
    std::string landingKey;
    for (int r : tagOrder(t)) {
        const Rec& rec = recs_[static_cast<std::size_t>(r - 1)];
        const std::string k = t.keyOf(rec);
        if (k.compare(0, key.size(), key) < 0 || !visible(rec)) continue;
        landing = r;
        landingKey = k;
        break;
    }
    // Found only when the landing entry starts with the whole search key. With KU keys "A", "AB"
    // and "B" and a search for "AC", the landing is B, which does not match, so nothing is found.
    const bool want = landing && landingKey.compare(0, key.size(), key) == 0;
    const bool found = ds_->Find(key, false, nearMatch);
    if (found != want)
        fail("seek " + printable(key) + " in " + t.tag + " gave " +
             (found ? "found" : "not found") + ", the model " +
             (want ? "finds record " + std::to_string(*landing) : "finds none"));
    // With a near match the dataset must stand on the landing row even when nothing is found; a
    // plain seek that misses is not checked for position.
    if (found || (nearMatch && landing))
        if (std::string diff = compareRow(*landing, "after seek"); !diff.empty()) fail(diff);
}

void WriteModel::rangeStep() {
    // Only ascending character tags; ND is neither, so it moves the step to orderStep.
    if (order_ < 0 || !tags_[static_cast<std::size_t>(order_)].character ||
        tags_[static_cast<std::size_t>(order_)].descending) {
        orderStep();
        return;
    }
    const TagDef& t = tags_[static_cast<std::size_t>(order_)];
    std::string low = searchKeyFrom(
        t.keyOf(recs_[static_cast<std::size_t>(pick(static_cast<int>(recs_.size())))]), rng_);
    std::string high = searchKeyFrom(
        t.keyOf(recs_[static_cast<std::size_t>(pick(static_cast<int>(recs_.size())))]), rng_);
    // Orders the bounds so that low is not above high.
    if (high < low) std::swap(low, high);
    log("range " + t.tag + " " + printable(low) + " .. " + printable(high));
    ds_->SetRange(low, high);
    std::vector<int> want;
    for (int r : view()) {
        const std::string k = t.keyOf(recs_[static_cast<std::size_t>(r - 1)]);
        // Both bounds are compared as prefixes: a key is in when its first low.size() bytes are
        // not below low and its first high.size() bytes are not above high, so a high of "B" keeps
        // "BC  ".
        if (k.compare(0, low.size(), low) >= 0 && k.compare(0, high.size(), high) <= 0)
            want.push_back(r);
    }
    std::vector<int> seen;
    for (ds_->First(); !ds_->Eof(); ds_->Next()) seen.push_back(static_cast<int>(ds_->RecNo()));
    // Cancelled before the result is checked, so the next compareView walks the whole order.
    ds_->CancelRange();
    if (seen != want) {
        std::ostringstream out;
        out << "range shows";
        for (int r : seen) out << ' ' << r;
        out << "; the model:";
        for (int r : want) out << ' ' << r;
        fail(out.str());
    }
}

// With ExactCount the count must equal the visible rows; without it, the count must equal every
// physical record, deleted and filtered ones included.
void WriteModel::countStep() {
    ds_->ExactCount = true;
    const std::int64_t count = ds_->RecordCount();
    ds_->ExactCount = false;
    const auto want = static_cast<std::int64_t>(view().size());
    log("exact count");
    if (count != want)
        fail("RecordCount with ExactCount gave " + std::to_string(count) + ", the view has " +
             std::to_string(want));
    const std::int64_t all = ds_->RecordCount();
    if (all != static_cast<std::int64_t>(recs_.size()))
        fail("RecordCount gave " + std::to_string(all) + ", the table has " +
             std::to_string(recs_.size()));
}

// A write by the other program: the helper's dataset, or now and then the command line.
void WriteModel::externalStep() {
    const bool cli = chance(15);
    // Draws 0-4 rewrite a record, 5-6 append, 7-8 delete and 9 recall. Unlike the local steps, the
    // target is any record, visible or not, and a delete may hit a deleted record.
    const int what = pick(10);
    const int recno = 1 + pick(static_cast<int>(recs_.size()));
    Rec& rec = recs_[static_cast<std::size_t>(recno - 1)];
    std::vector<std::string> args;
    std::string command;
    const std::string via = cli ? "cli " : "other ";
    if (what < 5) {
        Rec next = rec;
        const Rec fresh = randomRec(cli);
        if (chance(60)) next.name = fresh.name;
        if (chance(60)) next.k = fresh.k;
        if (chance(50)) next.n = fresh.n;
        if (chance(30) || next.name == rec.name) next.note = fresh.note;
        // An empty note never reaches the command line, so no argument is a bare "NOTE=".
        if (cli && next.note.empty()) next.note = "cli";
        log(via + "put " + std::to_string(recno) + " " + describe(next));
        if (cli) {
            args = {"put", dir_.file("t.dbf"), std::to_string(recno)};
            if (next.name != rec.name) args.push_back("NAME=" + next.name);
            if (next.k != rec.k) args.push_back("K=" + next.k);
            // N always, so that the command has a field to write when nothing else changes.
            args.push_back("N=" + std::to_string(next.n));
            if (next.note != rec.note) args.push_back("NOTE=" + next.note);
        } else {
            command = "put " + std::to_string(recno);
            if (next.name != rec.name) command += " NAME=" + hex(next.name);
            if (next.k != rec.k) command += " K=" + hex(next.k);
            // N is sent as hex of its decimal text: 42 becomes "3432".
            if (next.n != rec.n) command += " N=" + hex(std::to_string(next.n));
            if (next.note != rec.note) command += " NOTE=" + hex(next.note);
        }
        rec = next;
    } else if (what < 7) {
        Rec r = randomRec(cli);
        if (cli && r.note.empty()) r.note = "cli";
        log(via + "append " + describe(r));
        if (cli) {
            args = {"append",   dir_.file("t.dbf"),         "NAME=" + r.name,
                    "K=" + r.k, "N=" + std::to_string(r.n), "NOTE=" + r.note};
        } else {
            command =
                "append NAME=" + hex(r.name) + " K=" + hex(r.k) + " N=" + hex(std::to_string(r.n));
            // An append always sends NAME, K and N; NOTE is sent only when the note is not empty.
            if (!r.note.empty()) command += " NOTE=" + hex(r.note);
        }
        recs_.push_back(r);
    } else {
        const bool recall = what == 9;
        log(via + (recall ? "recall " : "delete ") + std::to_string(recno));
        if (cli)
            args = {recall ? "recall" : "delete", dir_.file("t.dbf"), std::to_string(recno)};
        else
            command = (recall ? "recall " : "delete ") + std::to_string(recno);
        // The flag is set whatever it was before.
        rec.deleted = !recall;
    }
    if (cli) {
        // Both index files are named, so the command-line write has to keep every tag in step too.
        for (const char* index : {"nk.ntx", "tags.cdx"}) {
            args.push_back("--index");
            args.push_back(dir_.file(index));
        }
        // Under another locale than this process's now and then: keys of the code page's text
        // must not depend on it.
        args.insert(args.begin(), VOLTARI_CLI);
        std::vector<std::string> env;
        if (chance(50)) env.push_back("LC_ALL=C.UTF-8");
        std::string out, err;
        if (const int status = test::runCommand(args, &out, &err, env); status != 0)
            fail("voltari-cli " + args[1] + " exited " + std::to_string(status) + ": " + err);
    } else {
        // One command line per write, answered by one line.
        other_->writeLine(command);
        if (const std::string answer = other_->readLine(); answer != "ok")
            fail("model_writer: " + answer);
    }
    // The filter's record set is taken when the filter is set and kept by this dataset's own
    // writes; another program's writes reach it with a refresh, as the program's timer does.
    if (ds_->ExternalChange() != 0) ds_->Refresh();
}

void WriteModel::reopenStep() {
    // Changing UseDeleted takes a fresh open. openDataset also drops the order and the filter, and
    // the model resets both with it.
    useDeleted_ = !useDeleted_;
    log(std::string("reopen, deleted rows ") + (useDeleted_ ? "shown" : "hidden"));
    ds_->Close();
    openDataset();
}

// The files as a third reader sees them: records, memos, every tag's order, the index check.
std::string WriteModel::compareFiles() {
    XBO_dBHandler t(dir_.file("t.dbf"), "", false, true);
    std::ostringstream out;
    // Comparing record by record only makes sense when the counts match.
    if (t.recordCount() != static_cast<std::int64_t>(recs_.size())) {
        out << "the table has " << t.recordCount() << " records, the model " << recs_.size();
        return out.str();
    }
    for (std::size_t i = 0; i < recs_.size(); ++i) {
        const Rec& want = recs_[i];
        t.xbGetRec(static_cast<std::int64_t>(i + 1));
        const std::string name = t.xbFieldGet("NAME");
        const std::string k = t.xbFieldGet("K");
        const auto n = static_cast<int>(t.xbNumberGet("N"));
        std::string note(static_cast<std::size_t>(t.xbMemoSize("NOTE")), '\0');
        std::int64_t size = static_cast<std::int64_t>(note.size());
        // A memo of size 0 skips the load and leaves note empty, the model's "no memo".
        if (size > 0) t.xbMemoLoad("NOTE", reinterpret_cast<std::uint8_t*>(note.data()), size);
        note.resize(static_cast<std::size_t>(size));
        if (name != want.name || k != want.k || n != want.n || note != want.note ||
            t.xbDelFlag() != want.deleted) {
            out << "record " << i + 1 << " holds NAME=" << printable(name) << " K=" << k
                << " N=" << n << " deleted=" << t.xbDelFlag() << " note(" << note.size()
                << "), the model " << describe(want) << " deleted=" << want.deleted;
            return out.str();
        }
    }
    // Both index files are attached to the handler before any tag is read.
    for (const char* file : {"nk.ntx", "tags.cdx"})
        if (t.xbIndexRoute(dir_.file(file)) != 0) return std::string("cannot open ") + file;
    for (const TagDef& def : tags_) {
        XBobjIndexFile& f = *t.indexFile(t.xbIndexFileIsOpen(dir_.file(def.file)));
        // The NTX has a single tag, read by number; each CDX tag is read by its name.
        XBobjIndexTag& tag = def.file == "nk.ntx" ? *f.TagByNumber(0) : *f.TagByName(def.tag);
        std::vector<int> seen;
        // KeyRead yields record numbers in key order, and 0 ends the walk.
        for (std::int32_t r = tag.KeyRead(ReadTop); r != 0; r = tag.KeyRead(ReadNext))
            seen.push_back(r);
        const std::vector<int> want = tagOrder(def);
        if (seen != want) {
            out << "tag " << def.tag << " (" << def.key << ") holds";
            for (int r : seen) out << ' ' << r;
            out << "; a fresh build from the model:";
            for (int r : want) out << ' ' << r;
            return out.str();
        }
        const IndexCheckResult check = checkIndexTag(t, tag);
        // Only the first problem is reported.
        if (!check.ok()) return "check of tag " + def.tag + ": " + check.problems[0];
    }
    return {};
}

// The dataset's view in its order, row by row, against the model.
std::string WriteModel::compareView() {
    const std::vector<int> want = view();
    std::vector<int> seen;
    TXbaseDataSet& ds = *ds_;
    // Reads one row more than the model expects at most, which is enough to show a longer view
    // without walking one that never ends.
    for (ds.First(); !ds.Eof() && seen.size() <= want.size(); ds.Next()) {
        const int recno = static_cast<int>(ds.RecNo());
        seen.push_back(recno);
        // Checks the range first, since compareRow indexes recs_ by the record number.
        if (recno >= 1 && recno <= static_cast<int>(recs_.size()))
            if (std::string diff = compareRow(recno, "in the view"); !diff.empty()) return diff;
    }
    if (seen == want) return {};
    std::ostringstream out;
    out << "the view (order "
        << (order_ < 0 ? "physical" : tags_[static_cast<std::size_t>(order_)].tag) << ") shows";
    for (int r : seen) out << ' ' << r;
    out << "; the model:";
    for (int r : want) out << ' ' << r;
    return out.str();
}

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    // An unset or empty variable gives the fallback; text that is not a number gives 0, as
    // strtoull does.
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The summary line is printed whether or not the run failed; a failure adds the full replay report
// through ADD_FAILURE.
TEST(WriteModel, SeededStepsKeepTableMemoAndEveryTagTrue) {
    const std::uint64_t seed = envNumber("VOLTARI_MODEL_SEED", 20261213);
    const int steps = static_cast<int>(envNumber("VOLTARI_MODEL_STEPS", 300));
    WriteModel model(seed, steps);
    const std::string failure = model.run();
    std::printf("write model: seed %llu, %d operations\n", static_cast<unsigned long long>(seed),
                model.operations());
    if (!failure.empty()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace voltari
