/*
 * Checks the text that PicoJSON::write produces, both its exact layout and whether it can be read
 * back. Values go through a real file: writeText writes one and returns its text, which is
 * compared directly or given to picojson's own parser. Numbers are the exception to a faithful
 * round trip, as they come back as strings.
 */
#include <zylCore/FileIO.h>
#include <zylCore/PicoJSON.h>

#include <zylCore/tests/TempDir.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <fstream>
#include <sstream>

using namespace zyl;
using namespace zyl::Core;

namespace
{
std::string writeText(const picojson::value& value, size_t level = 0, bool continueLine = false)
{
    const zyl::Test::TempDir dir;
    const std::string name = dir.file("value.json");
    {
        // The inner block drops this handle before the file is opened for reading, so that the
        // read does not depend on a writer that is still open.
        auto io = FileSystem::FileIO::create();
        io->open(name, FileSystem::FileIO::Mode::Write);
        PicoJSON::write(value, io, level, continueLine);
    }
    std::ifstream file(name);
    std::stringstream ss;
    ss << file.rdbuf();
    return ss.str();
}

picojson::value parse(const std::string& text)
{
    picojson::value out;
    // picojson returns an empty string on success. A failure is recorded with the text, but the
    // test goes on with whatever was parsed.
    const std::string error = picojson::parse(out, text);
    EXPECT_EQ("", error) << text;
    return out;
}

// picojson::object is a std::map, so members are written in key order, not in the order given
// here.
picojson::value object(std::initializer_list<std::pair<const std::string, picojson::value>> members)
{
    return picojson::value(picojson::object(members));
}
} // namespace

TEST(PicoJSONTest, Layout)
{
    const auto nested = object({{"a", picojson::value("x")}, {"b", object({{"c", picojson::value("y")}})}});
    EXPECT_EQ("{\n"
              "    \"a\": \"x\", \n"
              "    \"b\": {\n"
              "        \"c\": \"y\"\n"
              "    }\n"
              "}",
              writeText(nested));

    // An empty object still puts its closing brace on a new line.
    EXPECT_EQ("{\n}", writeText(picojson::value(picojson::object())));

    // Items are separated by a comma, a blank and a line break, and the nested empty array is
    // indented on both of its lines.
    const picojson::value array(picojson::array{picojson::value("a"), picojson::value(picojson::array())});
    EXPECT_EQ("[\n"
              "    \"a\", \n"
              "    [\n"
              "    ]\n"
              "]",
              writeText(array));

    // Continuing a line: the first line takes no indentation, the closing one does.
    EXPECT_EQ("{\n            \"k\": \"v\"\n        }",
              writeText(object({{"k", picojson::value("v")}}), 2, true));
    // Each level is four blanks, and without continuation even a plain value is indented. At level
    // 2 above, the closing brace takes 8 and the member 12.
    EXPECT_EQ("    \"v\"", writeText(picojson::value("v"), 1, false));
}

TEST(PicoJSONTest, NumbersAreStrings)
{
    const picojson::value array(
        picojson::array{picojson::value(1.5), picojson::value(1234567.0), picojson::value(-2.0)});
    const auto back = parse(writeText(array));
    // Six significant digits are kept, so 1234567 becomes 1.23457e+06 and cannot be recovered
    // exactly, and -2.0 loses its fraction.
    const picojson::value expected(
        picojson::array{picojson::value("1.5"), picojson::value("1.23457e+06"), picojson::value("-2")});
    EXPECT_EQ(expected, back);
}

TEST(PicoJSONTest, EveryValueKindParsesBack)
{
    // Texts stored as they stand, with what JSON must escape in both keys and values.
    const std::string awkward =
        std::string("quote \" backslash \\ slash / tab \t line\nreturn\r bell \a nul ") +
        std::string(1, '\0') + " \x1f end \xc3\xa9";
    // Holds no numbers, since they would return as strings and the comparison would fail. The
    // awkward text is used once as a value and once as a key.
    const auto value = object({
        {"null", picojson::value()},
        {"true", picojson::value(true)},
        {"false", picojson::value(false)},
        {"text", picojson::value(awkward)},
        {"empty", picojson::value("")},
        {awkward, picojson::value("key")},
        {"list", picojson::value(picojson::array{picojson::value(), picojson::value(true), object({}),
                                                 picojson::value(picojson::array{})})},
        {"nested", object({{"deeper", object({{"x", picojson::value("\\\\server\\share")}})}})},
    });
    const std::string text = writeText(value);
    EXPECT_EQ(value, parse(text)) << text;
}
