#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "storage/dbf_number.h"

namespace voltari {
namespace {

struct FormatCase {
    long double value;
    unsigned width;
    unsigned decimals;
    const char* expected;  // nullptr: does not fit
};

TEST(DbfNumberFormat, RoundsWidensAndRefuses) {
    const FormatCase cases[] = {
        // Halves away from zero at the field's decimals, on the value's printed digits.
        {2.5L, 3, 0, "  3"},
        {-2.5L, 3, 0, " -3"},
        {3.5L, 3, 0, "  4"},
        {0.125L, 5, 2, " 0.13"},
        {-0.125L, 5, 2, "-0.13"},
        {1.005L, 6, 2, "  1.01"},
        {0.5L, 1, 0, "1"},
        {0.49L, 2, 0, " 0"},
        {9.995L, 6, 2, " 10.00"},
        {99.5L, 3, 0, "100"},
        {99.5L, 2, 0, nullptr},
        // The platform's double 2.675 prints as 2.67499999999999982 with 17 decimals.
        {static_cast<long double>(2.675), 5, 2, " 2.67"},
        // Negative values keep their sign also when they round to zero.
        {-0.001L, 5, 2, "-0.00"},
        {-0.4L, 2, 0, "-0"},
        {-0.0L, 4, 2, "0.00"},
        {0, 10, 2, "      0.00"},
        {0, 1, 0, "0"},
        // Magnitudes below 1 have the single integer digit 0.
        {0.75L, 4, 2, "0.75"},
        {123.456L, 10, 3, "   123.456"},
        {123.456L, 7, 1, "  123.5"},
        {-42, 5, 0, "  -42"},
        // Widths are minimums for padding and maximums for the text.
        {1234.5L, 6, 2, nullptr},
        {1234.5L, 7, 2, "1234.50"},
        {12345, 5, 0, "12345"},
        {123456, 5, 0, nullptr},
        {-1234, 4, 0, nullptr},
        // 18 significant digits above 10, then the field's decimals.
        {123456789012345678.0L, 20, 0, "  123456789012345678"},
        {1e35L, 36, 0, "100000000000000000000000000000000000"},
        // From 10^36 scientific notation with width - 8 significant digits (2..18).
        {1e36L, 10, 0, " 1.0E+0036"},
        {-1e36L, 10, 0, "-1.0E+0036"},
        {1.23456e40L, 12, 0, " 1.235E+0040"},
        {1.25e36L, 10, 0, " 1.2E+0036"},
        {1e36L, 9, 0, nullptr},
        {1e36L, 15, 5, " 1.000000E+0036"},
        {1e300L, 30, 2, "     1.00000000000000000E+0300"},
        {std::numeric_limits<long double>::infinity(), 20, 0, nullptr},
        {std::numeric_limits<long double>::quiet_NaN(), 20, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto text = formatDbfNumber(c.value, c.width, c.decimals);
        char label[64];
        std::snprintf(label, sizeof label, "%Lg w%u d%u", c.value, c.width, c.decimals);
        if (!c.expected) {
            EXPECT_FALSE(text.has_value()) << label << " gave '" << text.value_or("") << "'";
        } else {
            ASSERT_TRUE(text.has_value()) << label;
            EXPECT_EQ(*text, c.expected) << label;
            EXPECT_EQ(text->size(), c.width) << label;
        }
    }
}

struct ParseCase {
    const char* text;
    bool ok;
    long double value;
};

TEST(DbfNumberParse, AcceptsStoredFormsOnly) {
    const ParseCase cases[] = {
        {"  12.50", true, 12.5L},
        {"-0.001", true, -0.001L},
        {"+7", true, 7},
        {"  .5", true, 0.5L},
        {"5.", true, 5},
        {" 1.0E+0036", true, 1e36L},
        {"-1.235E+0040", true, -1.235e40L},
        {"0.1", true, 0.1L},
        {"123456789012345678", true, 123456789012345678.0L},
        {"   -12345.67", true, -12345.67L},
        {"-.5", true, -0.5L},
        {"1234567890123456789", true, 1234567890123456789.0L},
        {"0000000000000000000012.5", true, 12.5L},
        {"0.000000000000000001", true, 1e-18L},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"1,5", false, 0},
        {"1.2.3", false, 0},
        {"--5", false, 0},
        {"1-", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"1e", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        const auto v = parseDbfNumber(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << "'" << c.text << "'";
        if (c.ok && v) {
            EXPECT_EQ(*v, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(DbfNumberParse, FormatThenParseKeepsTheDigits) {
    for (long double v : {0.0L, 1.0L, -1.5L, 1234.56L, 99999.99L, -0.01L, 1e20L}) {
        const auto text = formatDbfNumber(v, 30, 2);
        ASSERT_TRUE(text);
        const auto back = parseDbfNumber(*text);
        ASSERT_TRUE(back);
        EXPECT_EQ(formatDbfNumber(*back, 30, 2), text);
    }
}

// Values read from a field (a decimal text turned into a double) come back as that text,
// whatever path the formatting takes; binary values just beside a rounding boundary round
// by their printed digits, half away from zero.
TEST(DbfNumberFormat, FieldValuesComeBackAsTheirDigits) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const unsigned decimals = static_cast<unsigned>((state >> 33) % 6);
        const std::int64_t units = static_cast<std::int64_t>((state >> 13) % 100000000000ULL) -
                                   (i % 2 ? 50000000000LL : 0);
        const double scale = std::pow(10.0, decimals);
        char expected[64];
        const std::uint64_t magnitude = static_cast<std::uint64_t>(units < 0 ? -units : units);
        const auto unit = static_cast<std::uint64_t>(scale);
        if (decimals > 0)
            std::snprintf(expected, sizeof expected, "%s%llu.%0*llu", units < 0 ? "-" : "",
                          static_cast<unsigned long long>(magnitude / unit),
                          static_cast<int>(decimals),
                          static_cast<unsigned long long>(magnitude % unit));
        else
            std::snprintf(expected, sizeof expected, "%s%llu", units < 0 ? "-" : "",
                          static_cast<unsigned long long>(magnitude));
        const double value = static_cast<double>(units) / scale;
        EXPECT_EQ(dbfNumberText(value, 30, decimals), expected) << units << " " << decimals;
    }
    const struct {
        double value;
        unsigned decimals;
        const char* expected;
    } boundaries[] = {{0.125, 2, "0.13"},
                      {2.675, 2, "2.67"},
                      {-2.675, 2, "-2.67"},
                      {1.005, 2, "1.00"},
                      {0.5, 0, "1"},
                      {-0.5, 0, "-1"},
                      {1e11 + 0.5, 0, "100000000001"},
                      {-0.001, 2, "-0.00"},
                      {0.0, 3, "0.000"},
                      {999999.9999, 3, "1000000.000"}};
    for (const auto& b : boundaries)
        EXPECT_EQ(dbfNumberText(b.value, 30, b.decimals), b.expected) << b.value;
}

// Field texts of every shape the quick path for field digits takes or declines (widths around
// 8 and 16, blanks on either side, signs, points anywhere, a stray byte): each reads as the
// exact path reads it, which an exponent of zero forces, value and failure alike.
TEST(DbfNumberParse, FieldTextsReadAsTheExactPathReadsThem) {
    std::mt19937 rng(7);
    const std::string stray = "x- +.\t\x80";
    int accepted = 0;
    for (int i = 0; i < 300000; ++i) {
        const std::size_t width = 1 + rng() % 24;
        std::string text(width, ' ');
        const std::size_t trailing = rng() % 8 == 0 ? rng() % width : 0;
        const std::size_t room = width - trailing;
        const std::size_t body = rng() % (room + 1);
        const std::size_t start = room - body;
        for (std::size_t j = start; j < room; ++j) text[j] = static_cast<char>('0' + rng() % 10);
        if (body > 1 && rng() % 2) text[start + rng() % body] = '.';
        if (body > 1 && rng() % 3 == 0) text[start] = rng() % 2 ? '-' : '+';
        if (rng() % 6 == 0) text[rng() % width] = stray[rng() % stray.size()];
        std::string exact = text;
        while (!exact.empty() && exact.back() == ' ') exact.pop_back();
        exact += "E0";
        bool ok = false, exactOk = false;
        const long double value = parseDbfNumber(text, ok);
        const long double exactValue = parseDbfNumber(exact, exactOk);
        ASSERT_EQ(ok, exactOk) << "'" << text << "'";
        if (ok) {
            ++accepted;
            ASSERT_EQ(value, exactValue) << "'" << text << "'";
            ASSERT_EQ(std::signbit(value), std::signbit(exactValue)) << "'" << text << "'";
        }
    }
    EXPECT_GT(accepted, 100000);  // most texts are numbers, so values are compared
}

}  // namespace
}  // namespace voltari
