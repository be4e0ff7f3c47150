/*
 * Implements the shared helpers: a paged bit set over record numbers whose MaxBit tracks the
 * highest bit ever changed, an exact and a case-folding buffer search, file-name and padding
 * helpers, and a generator of short clock-based names that a mutex keeps from repeating. The
 * case-folding search picks the pattern byte least likely to appear in record data, scans for it
 * with memchr and checks the full pattern only at those hits. The collation table pointers are
 * defined here as null.
 */
#include "storage/tools.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace voltari {

// Starts null and nothing in this file sets it.
const TxbCollateTable* pDictionaryTable = nullptr;
const TxbCollateTable* pCollateTable = nullptr;
const TxbCollateTable* pUpperTable = nullptr;
const TxbCollateTable* pLowerTable = nullptr;

// ---------------------------------------------------------------------------------------------
// TxbHugeSet

void TxbHugeSet::ChangeBit(std::int32_t n, int operation) {
    if (n < 0) return;
    // Example: n = 131080 is page 1, byte 16385 % 16384 = 1, bit 0.
    const std::size_t page = static_cast<std::size_t>(n) / PageBits;
    while (Pages.size() <= page) Pages.push_back(std::make_unique<Page>(Page{}));
    std::uint8_t& byte = (*Pages[page])[(static_cast<std::size_t>(n) / 8) % PageBytes];
    const auto mask = static_cast<std::uint8_t>(1u << (n % 8));
    switch (operation) {
        case ClearBit:
            byte &= static_cast<std::uint8_t>(~mask);
            break;
        case SetBit:
            byte |= mask;
            break;
        case InvertBit:
            byte ^= mask;
            break;
        // An unknown operation changes no bit but still adds pages and raises MaxBit.
        default:
            break;
    }
    if (n > MaxBit_) MaxBit_ = n;
}

bool TxbHugeSet::BitValue(std::int32_t n) const {
    // After Clear the pages still exist, but MaxBit of -1 makes every lookup false without reading
    // them.
    if (n < 0 || n > MaxBit_) return false;
    const std::size_t page = static_cast<std::size_t>(n) / PageBits;
    if (page >= Pages.size()) return false;
    return ((*Pages[page])[(static_cast<std::size_t>(n) / 8) % PageBytes] >> (n % 8)) & 1;
}

void TxbHugeSet::Clear() {
    for (auto& page : Pages) page->fill(0);
    MaxBit_ = -1;
}

// ---------------------------------------------------------------------------------------------
// Buffer search
//
// The first full match at or after the start is what the bad-character scan of the original
// design finds; memmem gives that same offset, and the case-folding search finds candidates with
// memchr on both letter cases of the pattern's rarest byte before comparing the rest.

namespace {

constexpr std::array<std::uint8_t, 256> makeFold() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    return t;
}
constexpr std::array<std::uint8_t, 256> kFold = makeFold();

// A rough commonness of a byte in table records: blanks pad every field, digits fill numbers,
// and English letters follow their usual frequency. Lower is rarer.
int commonness(std::uint8_t c) {
    static constexpr std::string_view byFrequency = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
    // Example weights: ' ' 1000, '0' 400, 'E' 150, 'Z' 125, '%' 10. The letter branch subtracts
    // the letter's place in the frequency list from 150.
    if (c == ' ') return 1000;
    if (c == '0') return 400;
    if (c >= '1' && c <= '9') return 200;
    const std::uint8_t u = kFold[c];
    if (u >= 'A' && u <= 'Z') return 150 - static_cast<int>(byFrequency.find(static_cast<char>(u)));
    if (c == '.' || c == ',' || c == '-') return 60;
    return 10;
}

bool equalFolded(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (kFold[a[i]] != kFold[b[i]]) return false;
    return true;
}

}  // namespace

int SearchBuf(const void* pattern, const void* buffer, int start, int bufferLength,
              int patternLength) {
    // Rejects a pattern that cannot fit between start and bufferLength; with bufferLength 10,
    // start 7 and a 4-byte pattern, 10 - 4 < 7 gives -1.
    if (!pattern || !buffer || start < 0 || patternLength <= 0 ||
        bufferLength - patternLength < start)
        return -1;
    const auto* base = static_cast<const std::uint8_t*>(buffer);
    // memmem scans only from start, and the hit is turned back into an offset from the beginning
    // of the buffer.
    const void* hit = memmem(base + start, static_cast<std::size_t>(bufferLength - start), pattern,
                             static_cast<std::size_t>(patternLength));
    return hit ? static_cast<int>(static_cast<const std::uint8_t*>(hit) - base) : -1;
}

int SearchBufI(const void* pattern, const void* buffer, int start, int bufferLength,
               int patternLength) {
    if (!pattern || !buffer || start < 0 || patternLength <= 0 ||
        bufferLength - patternLength < start)
        return -1;
    const auto* pat = static_cast<const std::uint8_t*>(pattern);
    const auto* base = static_cast<const std::uint8_t*>(buffer);
    const auto m = static_cast<std::size_t>(patternLength);

    std::size_t anchor = 0;
    // Ties keep the earliest position; for " 1Q" the weights are 1000, 200 and 126, so the anchor
    // is index 2.
    for (std::size_t i = 1; i < m; ++i)
        if (commonness(pat[i]) < commonness(pat[anchor])) anchor = i;
    const std::uint8_t upper = kFold[pat[anchor]];
    const std::uint8_t lower =
        static_cast<std::uint8_t>(upper >= 'A' && upper <= 'Z' ? upper + 32 : upper);

    // The anchor byte of a match lies in [first, last).
    const std::uint8_t* first = base + start + anchor;
    // Example: bufferLength 10, start 0, a four-byte pattern and anchor 2. Candidates start at 0
    // to 6, so the anchor byte lies at 2 to 8 and last is base + 9.
    const std::uint8_t* last = base + bufferLength - (m - 1 - anchor);
    auto find = [&](const std::uint8_t* from, std::uint8_t c) -> const std::uint8_t* {
        if (from >= last) return nullptr;
        return static_cast<const std::uint8_t*>(
            std::memchr(from, c, static_cast<std::size_t>(last - from)));
    };
    const std::uint8_t* nextUpper = find(first, upper);
    const std::uint8_t* nextLower = upper == lower ? nullptr : find(first, lower);
    while (nextUpper || nextLower) {
        // Taking the nearer of the two hits keeps candidates in buffer order, so the first full
        // match returned is the lowest offset.
        const bool takeUpper = nextUpper && (!nextLower || nextUpper < nextLower);
        const std::uint8_t* hit = takeUpper ? nextUpper : nextLower;
        const std::uint8_t* candidate = hit - anchor;
        if (equalFolded(candidate, pat, m)) return static_cast<int>(candidate - base);
        if (takeUpper)
            nextUpper = find(hit + 1, upper);
        else
            nextLower = find(hit + 1, lower);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Names

std::string ChangeFileExtEmpty(const std::string& name, std::string_view extension) {
    // Follows std::filesystem's rule, so "tab." counts as having an extension and ".profile" does
    // not.
    if (std::filesystem::path(name).has_extension()) return name;
    return name + std::string(extension);
}

std::string ExtractFileNameOnly(const std::string& name) {
    return std::filesystem::path(name).stem().string();
}

int StrPadR(std::span<char> buffer, char ch, int n) {
    if (buffer.empty()) return 0;
    const std::size_t limit = buffer.size() - 1;
    // strnlen stops at the last byte, so a text with no terminator inside the buffer is cut to
    // size - 1.
    std::size_t length = strnlen(buffer.data(), limit);
    // Example: an 8-byte buffer holding "ab" with n 5 becomes "ab   " and returns 5; with n 20 it
    // stops at 7.
    const std::size_t want = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), limit);
    while (length < want) buffer[length++] = ch;
    buffer[length] = '\0';
    return static_cast<int>(length);
}

namespace {

constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digits come out least significant first: 396 = 11 * 36 + 0 appends "0B".
void appendBase36(std::string& out, long long value) {
    do {
        out += kBase36[static_cast<std::size_t>(value % 36)];
        value /= 36;
    } while (value > 0);
}

std::string uniqueFromClock() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millisecond = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;

    // Month and day give c from 10101 to 11231. One letter from c % 26 follows, then two base-36
    // digits of c / 26, which lies between 388 and 431.
    const long long c = (local.tm_mon + 1) * 100LL + local.tm_mday + 10000;
    std::string out(1, static_cast<char>('A' + c % 26));
    appendBase36(out, c / 26);
    // Adding 10 to the hour keeps t between 10000000 and about 33600000, which is always five
    // base-36 digits, so the whole text is eight characters.
    const long long t = (local.tm_hour + 10) * 1000000LL + local.tm_min * 10000LL +
                        local.tm_sec * 100LL + millisecond;
    appendBase36(out, t);
    if (out.size() > 16) out.resize(16);
    return out;
}

}  // namespace

std::string Unique_Field() {
    static std::mutex guard;
    static std::string previous;
    std::lock_guard lock(guard);
    std::string result;
    do {
        result = uniqueFromClock();
    } while (result.substr(0, 8) == previous);
    previous = result.substr(0, 8);
    return result;
}

}  // namespace voltari
