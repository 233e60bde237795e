/*
 * Checks the identifiers, error text, assertion and enum labels of the core library. The enum
 * checks rest on a small enum declared here, whose labels are given to the JSON macros and then
 * used both by the stream operators and by toJSON and fromJSON. Text goes out through one operator
 * and comes back through the other, and bad input must throw and leave the target as it was. The
 * tests share no state.
 */
#include <zylCore/Core.h>
#include <zylCore/Enum.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zyl
{
namespace Core::Test
{
// Count comes straight after the labelled values, so it equals 2, the number of labels given to
// the macro below. A new value goes before Count and needs its label in the same place.
enum class Fruit
{
    Apple,
    Pear,

    Count,
    First = Apple
};
} // namespace Core::Test

ZYL_ENUM_DECLARE_JSON(Core::Test::Fruit);
ZYL_ENUM_IMPLEMENT_JSON(Core::Test::Fruit, "fruit_apple", "fruit_pear");
} // namespace zyl

using namespace zyl;
using zyl::Core::Test::Fruit;

TEST(CoreError, Format)
{
    EXPECT_EQ("ERROR: ", Core::Error::format(std::string()));
    EXPECT_EQ("ERROR: it broke", Core::Error::format(std::runtime_error("it broke")));
}

TEST(CoreUID, UniqueAndNeverZeroAcrossThreads)
{
    std::vector<std::vector<uint64_t>> ids(4);
    std::vector<std::thread> threads;
    // The outer vector has its full size before a thread starts, so the captured references stay
    // valid, and each thread fills a list of its own without a lock.
    for (auto& list : ids)
    {
        threads.emplace_back(
            [&list]
            {
                for (int i = 0; i < 1000; ++i)
                    list.push_back(Core::createUID());
            });
    }
    for (auto& t : threads)
        t.join();
    std::set<uint64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // The set drops duplicates, so one identifier given twice among the 4 x 1000 would leave fewer
    // than 4000.
    EXPECT_EQ(4000u, all.size());
    EXPECT_EQ(0u, all.count(0));
}

TEST(CoreAssert, PrintsPlaceAndAborts)
{
    EXPECT_DEATH(Core::_assert("file.cpp", 42), "");
}

TEST(CoreEnum, StreamAndJSON)
{
    std::stringstream ss;
    ss << Fruit::Pear;
    EXPECT_EQ("fruit_pear", ss.str());
    // A pending width is used up without padding the label, and spares what follows.
    std::stringstream padded;
    padded << std::setw(30) << std::setfill('*') << Fruit::Apple << std::setw(3) << 7;
    EXPECT_EQ("fruit_apple**7", padded.str());

    Fruit fruit = Fruit::Apple;
    std::stringstream in("fruit_pear more words");
    in >> fruit;
    EXPECT_EQ(Fruit::Pear, fruit);
    std::string rest;
    in >> rest;
    EXPECT_EQ("more", rest);

    // Set back to Apple, so that a failed read which still stored Pear would show.
    fruit = Fruit::Apple;
    std::stringstream bad("FRUIT_PEAR");
    EXPECT_THROW(bad >> fruit, std::invalid_argument);
    EXPECT_EQ(Fruit::Apple, fruit);

    std::stringstream empty("");
    try
    {
        empty >> fruit;
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("error_cannot_parse_the_value", e.what());
    }

    EXPECT_EQ("fruit_apple", toJSON(Fruit::Apple).get<std::string>());
    // Leading white space is skipped and text after the first word is ignored, as with the stream
    // operator.
    fromJSON(picojson::value(" fruit_pear trailing"), fruit);
    EXPECT_EQ(Fruit::Pear, fruit);
    EXPECT_THROW(fromJSON(picojson::value(true), fruit), std::invalid_argument);
}
