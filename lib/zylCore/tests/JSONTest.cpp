/*
 * Checks the conversion of basic values to JSON and back. Values are held as JSON strings, so
 * reading is text parsing: the tests fix how lenient it is, which exception text a failure
 * carries, and that a failed read leaves the output alone.
 */
#include <zylCore/JSON.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <limits>
#include <stdexcept>

using namespace zyl;

namespace
{
// The type must be named by the caller, as no argument reveals it. Any exception other than the
// two caught here escapes and fails the test.
template <typename T> void expectThrowText(const picojson::value& json, const std::string& text)
{
    T out = T();
    try
    {
        fromJSON(json, out);
        ADD_FAILURE() << "no exception for " << json.serialize();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ(text, e.what());
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ(text, e.what());
    }
}
} // namespace

TEST(JSON, ValuesAreStoredAsStrings)
{
    EXPECT_EQ("true", toJSON(true).get<std::string>());
    EXPECT_EQ("false", toJSON(false).get<std::string>());
    EXPECT_EQ("-17", toJSON(-17).get<std::string>());
    // Floats keep six significant digits, so 0.1234567 is rounded to 0.123457.
    EXPECT_EQ("0.123457", toJSON(0.1234567F).get<std::string>());
    EXPECT_EQ("1e+08", toJSON(100000000.F).get<std::string>());
    EXPECT_EQ("18446744073709551615", toJSON(std::numeric_limits<size_t>::max()).get<std::string>());
}

TEST(JSON, ReadsWhatItWrites)
{
    bool b = false;
    fromJSON(toJSON(true), b);
    EXPECT_TRUE(b);
    int i = 0;
    fromJSON(toJSON(std::numeric_limits<int>::min()), i);
    EXPECT_EQ(std::numeric_limits<int>::min(), i);
    float f = 0.F;
    fromJSON(toJSON(0.1234567F), f);
    // The comparison is with the rounded text, since the digits dropped on writing cannot come
    // back.
    EXPECT_EQ(std::stof("0.123457"), f);
    size_t s = 0;
    fromJSON(toJSON(size_t(4294967296)), s);
    EXPECT_EQ(4294967296u, s);
}

TEST(JSON, StringsRoundTripUnchanged)
{
    // Quotes, backslashes and control characters must be stored raw. Escaping them here would
    // change the text that get returns.
    for (const std::string text : {"", "C:\\path\\to\\file", "say \"hi\"", "\\\\\"\\", "tab\tline\nend"})
    {
        const picojson::value json = toJSON(text);
        EXPECT_EQ(text, json.get<std::string>());
        std::string out = "old";
        fromJSON(json, out);
        EXPECT_EQ(text, out);
    }
}

TEST(JSON, LenientReading)
{
    struct Case
    {
        const char* text;
        bool b;
    };
    for (const auto& c :
         {Case{"true", true}, Case{"True", false}, Case{"1", false}, Case{"", false}, Case{" true", false}})
    {
        // Starting from the opposite value proves that the read assigns the result, even for text
        // that is not exactly "true".
        bool b = !c.b;
        fromJSON(picojson::value(c.text), b);
        EXPECT_EQ(c.b, b) << c.text;
    }
    int i = 0;
    // Leading blanks are skipped and parsing stops at the first character that is no digit.
    fromJSON(picojson::value(" 42abc"), i);
    EXPECT_EQ(42, i);
    // A negative number becomes 0 instead of wrapping to a huge size.
    size_t s = 7;
    fromJSON(picojson::value("-5"), s);
    EXPECT_EQ(0u, s);
}

TEST(JSON, Errors)
{
    const std::string parse = "error_cannot_parse_the_value";
    for (const picojson::value& json :
         {picojson::value(true), picojson::value(1.0), picojson::value(), picojson::value(picojson::array()),
          picojson::value(picojson::object())})
    {
        expectThrowText<bool>(json, parse);
        expectThrowText<int>(json, parse);
        expectThrowText<float>(json, parse);
        expectThrowText<size_t>(json, parse);
        expectThrowText<std::string>(json, parse);
    }
    // These are the texts libstdc++ puts in exceptions from its functions of the same names;
    // another standard library may word them differently.
    expectThrowText<int>(picojson::value("abc"), "stoi");
    expectThrowText<int>(picojson::value("2147483648"), "stoi");
    expectThrowText<float>(picojson::value("x"), "stof");
    // One past the largest signed 64-bit value: it would fit a 64-bit size_t but is refused.
    expectThrowText<size_t>(picojson::value("9223372036854775808"), "stol");

    // The output keeps its old value on failure.
    int i = 5;
    // Both ways to fail are tried: a JSON value that is no string, and a string that is no number.
    EXPECT_THROW(fromJSON(picojson::value(true), i), std::invalid_argument);
    EXPECT_THROW(fromJSON(picojson::value("x"), i), std::invalid_argument);
    EXPECT_EQ(5, i);
    std::string text = "old";
    EXPECT_THROW(fromJSON(picojson::value(2.0), text), std::invalid_argument);
    EXPECT_EQ("old", text);
}
