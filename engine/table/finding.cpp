// Finding records of a XBO_dBHandler by field values (xbLocateRecord) and by free text
// (xbSearchDBF).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "expr/expression.h"
#include "expr/table_link.h"
#include "expr/text_ops.h"
#include "storage/blanks.h"
#include "storage/constants.h"
#include "storage/locale.h"
#include "storage/scope_exit.h"
#include "table/handler.h"

namespace voltari {

namespace {

std::string trimRight(const std::string& text) {
    return std::string(trimTrailingFill(text));
}

// Up to 15 significant digits, no exponent for everyday magnitudes, no trailing zeros.
std::string generalNumberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15G", value);
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string XBO_dBHandler::xbBuildKey(std::span<const KeyPart> values, const std::string& keyExpr) {
    TxbExpHandler expression(xbTableLink(*this), keyExpr);
    // The fields in the order the expression names them; "+" and "-" may join them.
    std::string used = expression.EnumerateType(kXbTableFieldKind);
    std::replace(used.begin(), used.end(), '+', ';');
    std::replace(used.begin(), used.end(), '-', ';');
    std::string names;
    std::vector<StuffValue> texts;
    std::size_t position = 0;
    std::string name;
    while (texts.size() < values.size() && xbExtractFieldName(used, position, name)) {
        names += name + ';';
        texts.push_back(std::visit(
            [](const auto& v) -> StuffValue {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return std::nullopt;
                else if constexpr (std::is_same_v<T, bool>)
                    return std::string(v ? "T" : "F");
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return std::to_string(v);
                else if constexpr (std::is_same_v<T, double>)
                    return generalNumberText(v);
                else
                    return v;
            },
            values[texts.size()]));
    }
    std::vector<std::uint8_t> scratch(RecordLength + 1, ' ');
    xbStuffABuffer(scratch, names, texts);
    TxbVariant key;
    {
        XBRecordAreaScope area(*this, std::span<std::uint8_t>(scratch));
        expression.ExpressionAsVariant(key);
    }
    return key.GetString();
}

bool XBO_dBHandler::xbLocateRecord(const std::string& fieldList, std::span<const StuffValue> values,
                                   bool caseInsensitive, bool partial, std::int64_t startRecord) {
    xbGetRec(ReadTop);
    if (!OnRecord) return false;

    // The wanted values live in a scratch record, so the current record stays untouched. A
    // memo value is kept as text beside it: stuffing it would store a memo, and a search
    // never writes.
    std::string stuffList;
    std::vector<StuffValue> stuffValues;
    std::vector<std::optional<std::string>> memoWanted;  // per asked field
    {
        std::size_t position = 0;
        std::string name;
        for (std::size_t i = 0; i < values.size() && xbExtractFieldName(fieldList, position, name);
             ++i) {
            const int n = xbFieldNo(name);
            if (n >= 1 && xbFieldType(n) == 'M') {
                std::string text = values[i] ? *values[i] : std::string();
                memoWanted.emplace_back(TranslateASCII ? kvSysAnsiToOem(text) : text);
                continue;
            }
            memoWanted.emplace_back();
            stuffList += name + ';';
            stuffValues.push_back(values[i]);
        }
    }
    const bool anyMemo = std::any_of(memoWanted.begin(), memoWanted.end(),
                                     [](const auto& m) { return m.has_value(); });
    std::vector<std::uint8_t> wanted(RecordLength + 1, ' ');
    xbStuffABuffer(wanted, stuffList, stuffValues);
    const std::span<std::uint8_t> wantedRecord(wanted);

    std::string asked = upper(fieldList);
    if (asked.empty() || asked.back() != ';') asked += ';';

    // A tag whose key is made of exactly the asked fields finds through the index. A tag with
    // further fields after them does not: its key would hold those fields blank, which no
    // record need match. A tag compares case-sensitively, so a search that ignores case scans.
    // A partial search of several fields scans too: each text field may stop short, which a
    // prefix of the whole key cannot express.
    XBobjIndexTag* const tagBefore = CurrentTag;
    XBobjIndexTag* chosen = nullptr;
    const bool ranged = CurrentTag && CurrentTag->GetRangeActive();
    const bool severalPartial = partial && memoWanted.size() > 1;
    if (!ranged && !caseInsensitive && !anyMemo && !severalPartial) {
        std::vector<XBobjIndexTag*> candidates;
        if (CurrentTag) candidates.push_back(CurrentTag);
        for (int n = 1; XBobjIndexTag* tag = xbIndexPointer(n); ++n) candidates.push_back(tag);
        for (XBobjIndexTag* tag : candidates) {
            if (tag->HasFor || !tag->KeyHandler) continue;
            std::string list = upper(tag->KeyHandler->EnumerateType(kXbTableFieldKind));
            if (list.empty() || list.back() != ';') list += ';';
            std::replace(list.begin(), list.end(), '+', ';');
            std::replace(list.begin(), list.end(), '-', ';');
            if (list == asked) {
                chosen = tag;
                break;
            }
        }
    }

    bool found = false;
    if (chosen && startRecord == 0) {
        TxbVariant key;
        {
            XBRecordAreaScope area(*this, wantedRecord);
            chosen->KeyHandler->ExpressionAsVariant(key);
        }
        if (partial && key.VarType == TxbVariantType::xbvtText) key.TrimR();
        const bool exact = ExactMatch, near = NearMatch;
        ScopeExit restore([&] {
            ExactMatch = exact;
            NearMatch = near;
            CurrentTag = tagBefore;
        });
        ExactMatch = !partial;
        NearMatch = false;
        CurrentTag = chosen;
        found = xbFind(key);
    } else {
        std::vector<int> fields;
        std::vector<std::string> wantedTexts;
        {
            XBRecordAreaScope area(*this, wantedRecord);
            std::size_t position = 0;
            std::string name;
            while (xbExtractFieldName(fieldList, position, name)) {
                const int n = xbFieldNo(name);
                if (n < 1) missingField(name);
                const std::size_t i = fields.size();
                fields.push_back(n);
                std::string text = i < memoWanted.size() && memoWanted[i]
                                       ? trimRight(*memoWanted[i])
                                       : trimRight(xbStringGetN(n));
                wantedTexts.push_back(caseInsensitive ? fold(text) : text);
            }
        }
        // A range limits the pass to the tag's order within it.
        const bool keepTag = ranged;
        ScopeExit restore([&] { CurrentTag = tagBefore; });
        const CachePass pass(*this, !keepTag);
        if (!keepTag) CurrentTag = nullptr;
        if (startRecord > 0 && startRecord <= RecordCount) {
            XBO_dBaseFld::xbGetRec(startRecord);
            xbGetRec(ReadNext);
        } else {
            xbGetRec(ReadTop);
        }
        for (; OnRecord && !fields.empty(); xbGetRec(ReadNext)) {
            bool all = true;
            for (std::size_t i = 0; all && i < fields.size(); ++i) {
                std::string text = trimRight(xbStringGetN(fields[i]));
                if (caseInsensitive) text = fold(text);
                // --partial: a text field starts with its value, wherever it stands in the
                // list; numbers, dates and logical values still match whole.
                const char type = xbFieldType(fields[i]);
                const bool textField = type == 'C' || type == 'M' || type == 'V';
                if (partial && textField && text.size() > wantedTexts[i].size())
                    text.resize(wantedTexts[i].size());
                all = text == wantedTexts[i];
            }
            if (all) {
                found = true;
                break;
            }
        }
    }
    if (found) {
        const std::int64_t record = CurrentRecord;
        xbGetRec(record);
    }
    return found;
}

std::string XBO_dBHandler::fold(std::string_view text) const {
    // In the table's own code page, whatever the locale. The link that knows the page is made
    // on first use, which is no change to the table.
    std::string out(text);
    xbExpUpperInPlace(out, xbTableTextCodePage(const_cast<XBO_dBHandler&>(*this)));
    return out;
}

int XBO_dBHandler::xbSearchDBF(const std::string& text, int& fieldNumber,
                               std::int64_t& recordNumber, std::int64_t lastRecord) {
    if (fieldNumber < 0 || fieldNumber > static_cast<int>(Fields.size()) || text.empty()) return 0;
    const bool ignoreCase = SearchOptions & SearchIgnoreCase;
    const bool wildcards = SearchOptions & SearchWildcards;
    const bool hasWild = wildcards && text.find_first_of("*?") != std::string::npos;
    const bool atStart = (SearchOptions & SearchAtStart) && !hasWild;
    // The text is the program's (ANSI) text, like the values of xbLocateRecord; fields hold
    // the table's own bytes.
    const std::string raw = TranslateASCII ? kvSysAnsiToOem(text) : text;
    const std::string needle = ignoreCase ? fold(raw) : raw;

    std::optional<std::int32_t> dateTarget;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        try {
            const std::int32_t day = CTOD(text);
            if (day > 0) dateTarget = day;
        } catch (const EConvertError&) {
            // A text that is no date matches no date field.
        }
    }
    const std::optional<long double> numberTarget = parseDbfNumber(text);
    const bool logicalTarget = LogicalTrue.find(text[0]) != std::string_view::npos;

    auto matchText = [&](std::string fieldText) -> int {
        if (ignoreCase) fieldText = fold(fieldText);
        if (fieldText.size() < needle.size()) return 0;
        if (wildcards) {
            const std::string trimmed = trimRight(fieldText);
            if (hasWild) return xbStrPosWild(needle, trimmed);
            if (atStart) return trimmed.compare(0, needle.size(), needle) == 0 ? 1 : 0;
            return trimmed == needle ? 1 : 0;
        }
        if (atStart || (SearchOptions & SearchNotInside))
            return fieldText.compare(0, needle.size(), needle) == 0 ? 1 : 0;
        return xbStrPosition(needle, fieldText);
    };
    auto matchField = [&](int n) -> int {
        const char type = xbFieldType(n);
        switch (type) {
            case 'C':
                return matchText(std::string(fieldBytes(n)));
            case 'D':
                return dateTarget && xbDateGetN(n) == *dateTarget ? 1 : 0;
            case 'N':
            case 'F': {
                if (!numberTarget) return 0;
                const std::string raw = trimRight(std::string(fieldBytes(n)));
                auto value = parseDbfNumber(raw);
                return value && !raw.empty() && *value == *numberTarget ? 1 : 0;
            }
            case 'L':
                return fieldNumber == 0 ? 0 : (xbLogicGetN(n) == logicalTarget ? 1 : 0);
            case 'M': {
                const std::string memo = xbStringGetN(n);
                const int at = ignoreCase ? SearchBuf(needle, fold(memo)) : SearchBuf(raw, memo);
                // 1-based like the other hits, so a hit at the memo's start is no miss.
                return at < 0 ? 0 : std::min(at + 1, 65535);
            }
            default:
                return 0;
        }
    };

    const std::int64_t before = CurrentRecord;
    XBobjIndexTag* const tagBefore = CurrentTag;
    const bool inView = SearchOptions & SearchInView;
    const bool inOrder = SearchOptions & SearchInOrder;
    ScopeExit restore([&] { CurrentTag = tagBefore; });
    const CachePass pass(*this, !inOrder);
    if (!inOrder) CurrentTag = nullptr;
    // Outside the view every physical record is read as stored, whatever order, filter and
    // deleted-record rule say.
    const bool rawPass = !inView && UseDeleted;
    auto step = [&](std::int64_t code) {
        if (rawPass) {
            XBO_dBaseFld::xbGetRec(code);
        } else {
            xbGetRec(code);
        }
    };
    auto onRecord = [&] { return rawPass ? !AtEOF && !AtBOF && CurrentRecord >= 1 : OnRecord; };
    xbStatusUpdate(ProgressBegin, ProgressSearch, RecordCount);
    std::int64_t counter = 1;
    if (recordNumber > 0 && recordNumber <= RecordCount) {
        XBO_dBaseFld::xbGetRec(recordNumber);
        step(ReadNext);
    } else {
        step(ReadTop);
    }
    int result = 0;
    for (; onRecord() && !AtEOF; step(ReadNext)) {
        if (lastRecord > 0 && CurrentRecord > lastRecord) break;
        if (fieldNumber == 0) {
            for (int n = 1; n <= static_cast<int>(Fields.size()) && !result; ++n) {
                if (xbFieldType(n) == 'L') continue;
                result = matchField(n);
                if (result) fieldNumber = n;
            }
        } else {
            result = matchField(fieldNumber);
        }
        if (result) break;
        xbStatusUpdate(ProgressSearch, ++counter, 0);
    }
    xbStatusUpdate(ProgressEnd, counter, 0);
    const std::int64_t hit = result ? CurrentRecord : 0;
    CurrentTag = tagBefore;
    if (hit) {
        recordNumber = hit;
        xbGetRec(hit);
    } else if (before >= 1 && before <= RecordCount) {
        xbGetRec(before);
    }
    return result;
}

}  // namespace voltari
