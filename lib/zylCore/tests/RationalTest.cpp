/*
 * Checks a fraction that is stored as two whole numbers and never reduced, together with its
 * conversions to and from float, stream text and JSON. The text form, numerator, slash,
 * denominator, is also what the JSON string holds, so both ways of reading meet the same errors. A
 * failed read throws and must leave the target as it was.
 */
#include <zylCore/Rational.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using zyl::Core::Math::Rational;

namespace
{
std::string text(const Rational& value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}
} // namespace

TEST(Rational, ValuesAreKeptAsGiven)
{
    EXPECT_EQ(Rational(0, 0), Rational());
    // Equality compares numerator with numerator and denominator with denominator, so 1/2 and 2/4
    // differ although their quotients are equal.
    EXPECT_NE(Rational(1, 2), Rational(2, 4));
    EXPECT_NE(Rational(1, 2), Rational(1, 3));
    EXPECT_EQ("2/4", text(Rational(2, 4)));
    EXPECT_EQ("0/0", text(Rational()));
    EXPECT_EQ("-1/2", text(Rational(-1, 2)));
    EXPECT_EQ("1/-2", text(Rational(1, -2)));

    // The target stream's formatting does not leak into the text.
    std::stringstream ss;
    ss << std::setw(12) << std::setfill('0') << std::showpos << Rational(24000, 1001);
    EXPECT_EQ("24000/1001", ss.str());
}

TEST(Rational, Float)
{
    // NaN is unequal even to itself, so 0/0 needs isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(Rational().toFloat()));
    EXPECT_EQ(INFINITY, Rational(5, 0).toFloat());
    EXPECT_EQ(-INFINITY, Rational(-5, 0).toFloat());
    EXPECT_EQ(24000.F / 1001.F, Rational(24000, 1001).toFloat());
    EXPECT_FLOAT_EQ(23.976024627685547F, Rational(24000, 1001).toFloat());

    // The result is the nearest whole number over 1, with halves going away from zero: 29.5 gives
    // 30/1 and -2.5 gives -3/1. A rate such as 24000/1001 therefore does not survive a trip
    // through float.
    EXPECT_EQ(Rational(24, 1), Rational::fromFloat(23.976F));
    EXPECT_EQ(Rational(30, 1), Rational::fromFloat(29.5F));
    EXPECT_EQ(Rational(-3, 1), Rational::fromFloat(-2.5F));
    EXPECT_EQ(Rational(0, 1), Rational::fromFloat(0.49F));
}

TEST(Rational, ReadsItsText)
{
    // Reading skips leading blanks and stops at the next one, which leaves "next" for the
    // following read. Empty pieces between slashes are dropped, so "24//1" still has two parts.
    std::stringstream in("  30000/1001 24//1 next");
    Rational value;
    in >> value;
    EXPECT_EQ(Rational(30000, 1001), value);
    in >> value;
    EXPECT_EQ(Rational(24, 1), value);
    std::string rest;
    in >> rest;
    EXPECT_EQ("next", rest);

    std::stringstream roundTrip;
    roundTrip << Rational(24000, 1001);
    roundTrip >> value;
    EXPECT_EQ("24000/1001", text(value));

    std::stringstream signs("-1/+2");
    signs >> value;
    EXPECT_EQ(Rational(-1, 2), value);
}

TEST(Rational, BadTextThrowsAndKeepsTheValue)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // Exactly two non-empty pieces are needed: "/24" yields one and "1/2/3" yields three. With two
    // pieces the conversion itself can still fail, and then the message is the one std::stoi
    // gives.
    const Case invalid[] = {
        {"24", "error_cannot_parse_the_value"},
        {"1/2/3", "error_cannot_parse_the_value"},
        {"/", "error_cannot_parse_the_value"},
        {"/24", "error_cannot_parse_the_value"},
        {"x/2", "stoi"},
        {"3/x", "stoi"},
    };
    for (const auto& c : invalid)
    {
        std::stringstream in(c.text);
        Rational value(7, 8);
        try
        {
            in >> value;
            ADD_FAILURE() << c.text;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(c.error, e.what()) << c.text;
        }
        EXPECT_EQ(Rational(7, 8), value) << c.text;
    }

    // The denominator is converted first, so its error wins.
    std::stringstream bothBad("1/99999999999");
    Rational value;
    EXPECT_THROW(bothBad >> value, std::out_of_range);
    // Both halves are bad here, the numerator out of range and the denominator not a number; the
    // exception type tells which was converted first.
    std::stringstream denominatorFirst("99999999999/x");
    EXPECT_THROW(denominatorFirst >> value, std::invalid_argument);

    std::stringstream empty("   ");
    EXPECT_THROW(empty >> value, std::ios_base::failure);
    // The read turns on failbit exceptions in the caller's stream and leaves them on, so later
    // failures on that stream throw too.
    EXPECT_TRUE(empty.exceptions() & std::ios_base::failbit);
}

TEST(Rational, JSON)
{
    EXPECT_EQ("24/1", toJSON(Rational(24, 1)).get<std::string>());
    Rational value;
    fromJSON(toJSON(Rational(24000, 1001)), value);
    EXPECT_EQ(Rational(24000, 1001), value);
    EXPECT_THROW(fromJSON(picojson::value(24.0), value), std::invalid_argument);
    EXPECT_THROW(fromJSON(picojson::value(""), value), std::ios_base::failure);
    EXPECT_EQ(Rational(24000, 1001), value);
}
