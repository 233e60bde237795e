#include <zylCore/StringFormat.h>

#include <gtest/gtest.h>

using zyl::Core::String::Format;

TEST(StringFormat, FillsLowestNumberFirstAndChains)
{
    EXPECT_EQ("shot.dpx: error_file_read",
              std::string(Format("{0}: {1}").arg("shot.dpx").arg(std::string("error_file_read"))));
    // Placement follows the number, not the position in the text, and numbers
    // need not start at 0 or be contiguous.
    EXPECT_EQ("b a", std::string(Format("{1} {0}").arg("a").arg("b")));
    EXPECT_EQ("x y", std::string(Format("{7} {30}").arg("x").arg("y")));
    // Leading zeros do not count: {01} and {1} are both 1, so they collide.
    Format duplicate("{01} {1}");
    duplicate.arg("a");
    EXPECT_EQ("{01} {1}", std::string(duplicate));
    EXPECT_EQ("error_duplicate_argument", duplicate.getError());
}

TEST(StringFormat, NumbersUseDefaultStreamFormatting)
{
    struct Case
    {
        Format format;
        std::string expected;
    };
    const Case cases[] = {
        {Format("{0}").arg(-42), "-42"},
        {Format("{0}").arg(size_t(18446744073709551615ULL)), "18446744073709551615"},
        {Format("{0}").arg(0.1F), "0.1"},
        {Format("{0}").arg(0.5F), "0.5"},
        {Format("{0}").arg(100000000.F), "1e+08"},
        {Format("{0}").arg(1234567.F), "1.23457e+06"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, std::string(c.format));
        EXPECT_EQ("", c.format.getError());
    }
}

TEST(StringFormat, FailuresKeepTextAndRecordTheReason)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"NoPlaceholder", "plain text", "error_argument_not_found"},
        {"BracesWithoutDigits", "{} {a} {1a} { 1}", "error_argument_not_found"},
        {"NumberTwice", "{0} and {0}", "error_duplicate_argument"},
        {"NumberBeyondInt", "{99999999999}", "stoi"},
    };
    for (const auto& c : cases)
    {
        Format format(c.text);
        EXPECT_NO_THROW(format.arg("value")) << c.name;
        EXPECT_EQ(c.text, std::string(format)) << c.name;
        EXPECT_EQ(c.error, format.getError()) << c.name;
    }
}

TEST(StringFormat, EveryCallAfterTheLastPlaceholderFails)
{
    Format format("{0}");
    format.arg("a");
    EXPECT_EQ("", format.getError());
    format.arg("b");
    EXPECT_EQ("a", std::string(format));
    EXPECT_EQ("error_argument_not_found", format.getError());
}

TEST(StringFormat, InsertedPlaceholdersTakePartInLaterCalls)
{
    // A value holding a placeholder is ordinary text once inserted.
    Format format("{1}: {2}");
    format.arg("{0}");
    EXPECT_EQ("{0}: {2}", std::string(format));
    format.arg("name");
    EXPECT_EQ("name: {2}", std::string(format));
    format.arg("text");
    EXPECT_EQ("name: text", std::string(format));
    EXPECT_EQ("", format.getError());

    // ... including placeholders that block every later fill.
    Format blocked("{0} {1}");
    blocked.arg("{1}");
    blocked.arg("x");
    EXPECT_EQ("{1} {1}", std::string(blocked));
    EXPECT_EQ("error_duplicate_argument", blocked.getError());
}

TEST(StringFormat, LongRunsOfDigitsAreScannedInPlace)
{
    // One run of digits as long as a large value: the scan must neither recurse on it
    // nor mistake it for a placeholder.
    const std::string digits(100000, '7');
    Format open("{0} {1}");
    open.arg("{" + digits);
    open.arg("x");
    EXPECT_EQ("{" + digits + " x", std::string(open));
    EXPECT_EQ("", open.getError());

    Format closed("{0} {1}");
    closed.arg("{" + digits + "}");
    closed.arg("x");
    EXPECT_EQ("{" + digits + "} {1}", std::string(closed));
    EXPECT_EQ("stoi", closed.getError());

    // Braces right before a placeholder do not hide it.
    EXPECT_EQ("{a}", std::string(Format("{{0}}").arg("a")));
    EXPECT_EQ("{1a {", std::string(Format("{1{0} {").arg("a")));
}
