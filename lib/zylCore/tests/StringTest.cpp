/*
 * Checks the string helpers: case, escaping, number parsing, splitting, pattern matching, UTF-8
 * conversion and the built-in sample texts. Most tests run a table of inputs through one function
 * and name the failing input in the message. The expected values fix the behaviour at the edges,
 * such as empty, cut off or malformed text. The random samples share the generator in Math, so
 * those tests reseed it to repeat or predict a draw.
 */
#include <zylCore/Random.h>
#include <zylCore/String.h>

#include "TurkishLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <stdexcept>

using namespace zyl;
using namespace zyl::Core;

TEST(String, CaseAndLayout)
{
    // The two bytes of the accented letter must come through unchanged, since only ASCII letters
    // are converted.
    EXPECT_EQ("ABC-\xC3\xA9", String::toUpper("aBc-\xC3\xA9"));
    EXPECT_EQ("abc-\xC3\xA9", String::toLower("AbC-\xC3\xA9"));
    EXPECT_EQ(std::string(12, ' '), String::indent(3, 4));
    EXPECT_EQ("", String::indent(0, 4));

    const struct
    {
        std::string in;
        // At most one line ending is removed, and only "\r\n" counts as a two-character ending. In
        // "a\n\r" just the final "\r" goes, which leaves "a\n".
        std::string out;
    } lines[] = {{"", ""},     {"\n", ""},       {"a\r\n", "a"},   {"a\n", "a"},
                 {"a\r", "a"}, {"a\n\r", "a\n"}, {"a\n\n", "a\n"}, {"a", "a"}};
    for (const auto& i : lines)
    {
        std::string value = i.in;
        String::removeTrailingNewline(value);
        EXPECT_EQ(i.out, value) << i.in;
    }
}

TEST(String, CaseFoldsAsciiAloneInEveryLocale)
{
    zyl::Test::TurkishLocale turkish;
    if (!turkish.isActive())
    {
        GTEST_SKIP() << "no Turkish locale";
    }
    // Turkish rules pair "I" with a dotless small letter and "i" with a dotted capital, so a
    // conversion that followed the locale would break comparisons of file extensions.
    EXPECT_EQ(".tif", String::toLower(".TIF"));
    EXPECT_EQ(".jfif", String::toLower(".JFIF"));
    EXPECT_EQ("I.TIFF", String::toUpper("i.tiff"));
    // Bytes of other letters stay as they are.
    EXPECT_EQ("\xC4\xB0", String::toLower("\xC4\xB0"));
}

TEST(String, Escapes)
{
    EXPECT_EQ("a\\\\b", String::escape("a\\b"));
    // The backslash is the only character escaped; quotes, newlines and tabs pass through as they
    // are.
    EXPECT_EQ("\"\n\t", String::escape("\"\n\t"));
    // Unescaping reads from the left and turns each pair into one backslash. Of three, the first
    // two become one and the last, having no partner, stays, which gives two.
    EXPECT_EQ("\\\\", String::unescape("\\\\\\"));
    EXPECT_EQ("a\\", String::unescape("a\\"));
    EXPECT_EQ("\\n", String::unescape("\\n"));
    for (const std::string text : {"", "\\", "\\\\\\", "a\\b\\\\c\\", "no backslash"})
    {
        EXPECT_EQ(text, String::unescape(String::escape(text))) << text;
    }
}

TEST(String, FromString)
{
    const struct
    {
        // Characters are not checked to be digits: in "1x" the "x" (120) less "0" (48) counts as
        // 72, so the result is 1 * 10 + 72 = 82. A missing mantissa or exponent counts as zero,
        // and exponents too large for an int still end at infinity or zero.
        std::string text;
        float value;
    } cases[] = {
        {"", 0.F},
        {"+", 0.F},
        {"0", 0.F},
        {"42", 42.F},
        {"1e", 1.F},
        {"1.5e2", 150.F},
        {".5", .5F},
        {"5.", 5.F},
        {"-.5", -.5F},
        {"2.5E-1", .25F},
        {"+3e+1", 30.F},
        {"1x", 82.F},
        {"e5", 0.F},
        {"-12.25", -12.25F},
        {"7e0", 7.F},
        {"1e39", INFINITY},
        {"1e-46", 0.F},
        {"1e2147483647", INFINITY},
        {"5e-2147483648", 0.F},
        {"1e99999999999999999999", INFINITY},
    };
    for (const auto& i : cases)
    {
        // No case expects -1, so a call that left the value unset would be noticed.
        float value = -1.F;
        String::fromString(i.text.data(), i.text.size(), value);
        EXPECT_FLOAT_EQ(i.value, value) << i.text;
    }

    // A lone minus sign gives negative zero.
    float value = 1.F;
    String::fromString("-", 1, value);
    EXPECT_EQ(0.F, value);
    // Negative zero compares equal to zero, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(value));

    // Only the given characters are read, and the exponent ends at a NUL.
    String::fromString("12345", 2, value);
    EXPECT_EQ(12.F, value);
    const char withNul[] = {'2', 'e', '1', '\0', '9'};
    // The array has no terminator of its own, so the size covers all five characters. Parsing
    // still stops at the NUL inside it: 2e1 is 20 and the 9 is ignored.
    String::fromString(withNul, sizeof(withNul), value);
    EXPECT_EQ(20.F, value);
    String::fromString(nullptr, 0, value);
    EXPECT_EQ(0.F, value);
}

TEST(String, SplitAndJoin)
{
    using List = std::vector<std::string>;
    const struct
    {
        std::string text;
        List pieces;
        // Even when empty pieces are kept, one appears only between two separators. A single
        // separator at the start or end adds none, so ",a," gives just "a", and joining the pieces
        // does not always restore the text.
        List piecesKeepEmpty;
    } cases[] = {
        {"", {}, {}},
        {",", {}, {}},
        {"a", {"a"}, {"a"}},
        {"a,,b", {"a", "b"}, {"a", "", "b"}},
        {",,a", {"a"}, {"", "a"}},
        {",a,", {"a"}, {"a"}},
        {"a,,,b", {"a", "b"}, {"a", "", "", "b"}},
        {"ab,cd", {"ab", "cd"}, {"ab", "cd"}},
    };
    for (const auto& i : cases)
    {
        EXPECT_EQ(i.pieces, String::split(i.text, ',', false)) << i.text;
        EXPECT_EQ(i.piecesKeepEmpty, String::split(i.text, ',', true)) << i.text;
    }
    EXPECT_EQ("", String::join({}, ','));
    EXPECT_EQ("a", String::join({"a"}, ','));
    EXPECT_EQ("a,,b", String::join({"a", "", "b"}, ','));
}

TEST(String, Match)
{
    // Matching ignores case and finds the pattern anywhere in the text unless it is anchored. A
    // pattern that is not a valid expression gives false instead of an exception.
    EXPECT_TRUE(String::match("IMAGE.0001.DPX", "\\.dpx$"));
    EXPECT_TRUE(String::match("render", "nd"));
    EXPECT_FALSE(String::match("render", "^nd"));
    EXPECT_FALSE(String::match("render", "(unclosed"));
}

TEST(String, WideText)
{
    // Two-, three- and four-byte sequences, and a byte-order mark that stays a character.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF";
    // Each character takes one element, so wchar_t must be wide enough for 0x1F600; surrogate
    // pairs are not used.
    const std::wstring wide = {L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), wchar_t(0xFEFF)};
    EXPECT_EQ(wide, String::toWide(utf8));
    EXPECT_EQ(utf8, String::fromWide(wide));
    EXPECT_EQ(std::wstring(1, wchar_t(0x10FFFF)), String::toWide("\xF4\x8F\xBF\xBF"));

    // A sequence cut off by the end of the text is dropped and the text before it is kept.
    const std::pair<std::string, std::wstring> cut[] = {
        {"ab\xC3", L"ab"}, {"cut \xE2\x82", L"cut "},         {"ab\xF0\x9F\x98", L"ab"},
        {"\xE2", L""},     {"\xC3\xA9\xF0", {wchar_t(0xE9)}},
    };
    for (const auto& i : cut)
    {
        EXPECT_EQ(i.second, String::toWide(i.first)) << testing::PrintToString(i.first);
    }

    // Unlike the cut-off texts above, none of these can be completed by adding bytes. After 0xE0
    // the second byte must be at least 0xA0, so "\xE0\x80" is already wrong, while "\xE2\x82" is
    // merely unfinished.
    const char* const invalid[] = {
        "\x80",             // continuation byte without a lead
        "a\xC3(",           // lead without its continuation
        "\xC0\xAF",         // overlong form
        "\xE0\x80\xAF",     // overlong form
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xFF",             // no lead byte
        "\xE2\x28\xA1",     // bad second byte
        // Cut off by the end of the text, but malformed in the bytes that are there.
        "ab\xE0\x80",   // overlong form
        "ab\xED\xA0",   // surrogate
        "ab\xF4\x90",   // past U+10FFFF
        "ab\xE2\x28",   // bad second byte
        "\xC3\xA9\x80", // continuation byte after a complete sequence
    };
    for (const char* i : invalid)
    {
        try
        {
            String::toWide(i);
            ADD_FAILURE() << "no error for " << testing::PrintToString(std::string(i));
        }
        catch (const std::range_error& e)
        {
            EXPECT_STREQ("wstring_convert::from_bytes", e.what());
        }
    }
    // These are the first value past the Unicode range, the first surrogate and a value with all
    // bits set; none has a UTF-8 form.
    for (const wchar_t i : {wchar_t(0x110000), wchar_t(0xD800), wchar_t(-1)})
    {
        try
        {
            String::fromWide(std::wstring(1, i));
            ADD_FAILURE() << "no error for " << uint32_t(i);
        }
        catch (const std::range_error& e)
        {
            EXPECT_STREQ("wstring_convert::to_bytes", e.what());
        }
    }
}

TEST(String, TestNames)
{
    const auto names = String::getTestNames();
    ASSERT_EQ(187u, names.size());
    // A set drops duplicates, so an equal count proves that the names are all different.
    EXPECT_EQ(187u, std::set<std::string>(names.begin(), names.end()).size());
    EXPECT_EQ("fish_amargosa_canyon_speckled_dace", names[0]);
    EXPECT_EQ("fish_amargosa_river_pupfish", names[1]);
    EXPECT_EQ("fish_american_shad", names[2]);
    EXPECT_EQ("fish_yellow_bullhead", names[184]);
    EXPECT_EQ("fish_yellow_perch", names[185]);
    EXPECT_EQ("fish_yellowfin_goby", names[186]);
    size_t hyphens = 0;
    for (const auto& name : names)
    {
        EXPECT_EQ(0u, name.find("fish_")) << name;
        EXPECT_EQ(std::string::npos, name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_-")) << name;
        hyphens += name.find('-') != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(3u, hyphens);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "fish_lepomis_macrochirus"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "fish_pit-klamath_brook_lamprey"));
}

TEST(String, TestSentences)
{
    const auto lines = String::getTestSentences();
    ASSERT_EQ(125u, lines.size());
    EXPECT_EQ("Once upon a midnight dreary, while I pondered, weak and weary,", lines.front());
    EXPECT_EQ(std::string(42, ' ') + "Shall be lifted--nevermore!", lines.back());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // The poem repeats in groups of seven: five lines at the margin, one indented by exactly
        // 42 spaces, then a blank one. The last index is 124, and 124 % 7 = 5, so the list ends on
        // an indented line with no blank after it.
        switch (i % 7)
        {
        case 6:
            EXPECT_EQ("", lines[i]) << i;
            break;
        case 5:
            EXPECT_EQ(42u, lines[i].find_first_not_of(' ')) << i;
            break;
        default:
            EXPECT_NE(' ', lines[i][0]) << i;
            EXPECT_EQ(std::string::npos, lines[i].find('\n')) << i;
        }
    }
}

TEST(String, RandomSamples)
{
    const auto names = String::getTestNames();
    const auto lines = String::getTestSentences();
    Math::setRandomSeed(7);
    const std::set<std::string> nameSet(names.begin(), names.end());
    EXPECT_EQ(1u, nameSet.count(String::getRandomName()));
    const auto some = String::getRandomNames(20);
    EXPECT_EQ(20u, some.size());
    for (const auto& i : some)
        EXPECT_EQ(1u, nameSet.count(i));
    const std::set<std::string> lineSet(lines.begin(), lines.end());
    EXPECT_EQ(1u, lineSet.count(String::getRandomSentence()));

    // More lines than the poem has: they go on from the first line after the last.
    Math::setRandomSeed(11);
    // The bound is inclusive, so 124 covers the indexes of all 125 lines. Seeding again with 11
    // makes the next call draw this same start.
    const size_t start = Math::getRandom(124);
    Math::setRandomSeed(11);
    const auto many = String::getRandomSentences(300);
    ASSERT_EQ(300u, many.size());
    for (size_t i = 0; i < many.size(); ++i)
    {
        EXPECT_EQ(lines[(start + i) % lines.size()], many[i]) << i;
    }

    // The start is drawn even for no lines.
    Math::setRandomSeed(3);
    String::getRandomSentences(0);
    const float afterEmpty = Math::getRandom();
    Math::setRandomSeed(3);
    // This discards one value to stand for the start drawn above; the next values agree only if
    // the empty request used up exactly one.
    Math::getRandom();
    EXPECT_EQ(Math::getRandom(), afterEmpty);

    EXPECT_EQ("", String::getRandomText(0));
    const auto text = String::getRandomText(3);
    // Newlines stand between the lines and not after the last, so three lines have two.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
    EXPECT_NE('\n', text.back());
}
