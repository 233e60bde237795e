/*
 * Checks the conversions between frame numbers and timecodes, seconds, dates, keycodes, frame
 * rates and their labels. Nearly all of it feeds literals to plain functions and compares the
 * results, including what stays in the output arguments after a failure. The exception is the
 * default speed, which is shared by the whole process: a test that changes it must set it back to
 * 24, because other tests build on that value.
 */
#include <zylCore/Frame.h>
#include <zylCore/Time.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <limits>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::Core;
using namespace zyl::Core::Time;

// The frame read back has a field of its own because writing a timecode and reading it are not
// exact inverses at fractional rates.
struct TimecodeCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Speed speed;
    int64_t frame;
    std::string text;
    int64_t readBack;
};

// GoogleTest finds this through the argument's namespace and shows the name, where it would
// otherwise dump the bytes of the struct.
inline void PrintTo(const TimecodeCase& value, std::ostream* out)
{
    *out << value.name;
}

class Timecodes : public ::testing::TestWithParam<TimecodeCase>
{
};

TEST_P(Timecodes, ConvertBothWays)
{
    const auto& param = GetParam();
    EXPECT_EQ(param.text, toString(param.frame, param.speed, Units::Timecode));
    EXPECT_EQ(param.readBack, fromString(param.text, param.speed, Units::Timecode));
}

// At 24, frame 90061 is 3752 seconds and 13 frames, or 01:02:32:13, and hours run on past 23. At
// 24000/1001, frame 24 lies at 1.001 seconds and is written as 00:00:01:00; read back, one second
// holds 23.976 frames, which is cut to 23.
INSTANTIATE_TEST_SUITE_P(
    Time, Timecodes,
    ::testing::Values(TimecodeCase{"At24", Speed(24, 1), 90061, "01:02:32:13", 90061},
                      TimecodeCase{"OneHourAt24", Speed(24, 1), 86400, "01:00:00:00", 86400},
                      TimecodeCase{"PastADayAt24", Speed(24, 1), 2400000, "27:46:40:00", 2400000},
                      TimecodeCase{"LastFrameOfASecondAt23976", Speed(24000, 1001), 23, "00:00:00:23", 23},
                      // 23.976 frames per second: a written timecode need not read back the same.
                      TimecodeCase{"SecondBoundaryAt23976", Speed(24000, 1001), 24, "00:00:01:00", 23},
                      TimecodeCase{"SecondSecondAt23976", Speed(24000, 1001), 47, "00:00:01:23", 46},
                      TimecodeCase{"ThirdSecondAt23976", Speed(24000, 1001), 48, "00:00:02:00", 47},
                      TimecodeCase{"NearlyAnHourAt2997", Speed(30000, 1001), 107892, "00:59:59:29", 107891},
                      TimecodeCase{"NoRate", Speed(0, 0), 90061, "00:00:00:00", 0},
                      TimecodeCase{"ZeroDenominator", Speed(24, 0), 5, "00:00:00:00", 0},
                      // The units digit -1 kept to four bits.
                      TimecodeCase{"NegativeFrame", Speed(24, 1), -1, "00:00:00:15", 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeTest, PackedTimecodes)
{
    // Each byte holds one field and each hex digit one decimal digit, with the hours in the top
    // byte, so the hex form reads like the timecode.
    EXPECT_EQ("01:02:32:13", timecodeToString(0x01023213));
    EXPECT_EQ(16921107U, 0x01023213U);
    // Every nibble counts as a digit, also above 9; a tens value above 9 continues past "9".
    EXPECT_EQ("00:00:00:10", timecodeToString(0x0000000A));
    // The tens digit is 10, and the character ten places after "0" is ":".
    EXPECT_EQ("00:00:00::0", timecodeToString(0x000000A0));

    // Fields are filled from the right, so "5" is frames and "1:2" is one second and two frames.
    // Empty pieces are dropped, which makes "01::02" equal to "1:2", and characters after a
    // piece's digits are ignored.
    const std::vector<std::pair<std::string, uint32_t>> texts = {
        {"5", 0x00000005},     {"1:2", 0x00000102},       {"01::02", 0x00000102},
        {"3:4:5", 0x00030405}, {"1:2:32:13", 0x01023213}, {" 7:08x", 0x00000708}};
    for (const auto& i : texts)
    {
        uint32_t value = 0;
        stringToTimecode(i.first, value);
        EXPECT_EQ(i.second, value) << i.first;
    }

    // Five pieces are too many, and the other two texts have none at all. The message is compared
    // too, hence the try block, as EXPECT_THROW checks only the type.
    for (const std::string text : {"1:2:3:4:5", ":::", ""})
    {
        uint32_t value = 123;
        try
        {
            stringToTimecode(text, value);
            ADD_FAILURE() << text;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what());
        }
        EXPECT_EQ(123U, value);
    }
    uint32_t value = 123;
    // The first piece converts before the second one fails, yet the output keeps its old value: it
    // is written only once all pieces are good.
    EXPECT_THROW(stringToTimecode("1:x", value), std::invalid_argument);
    EXPECT_THROW(stringToTimecode("1:99999999999", value), std::out_of_range);
    EXPECT_EQ(123U, value);
}

TEST(TimeTest, FrameUnits)
{
    EXPECT_EQ("1234", toString(1234, Speed(24, 1), Units::Frames));
    // Needs more than 32 bits.
    EXPECT_EQ("-9000000000", toString(-9000000000LL, Speed(24, 1), Units::Frames));
    EXPECT_EQ(1234, fromString("1234", Speed(24, 1), Units::Frames));
    EXPECT_THROW(fromString("x", Speed(24, 1), Units::Frames), std::invalid_argument);
    // Units::Count is no real unit; it gives an empty text and the invalid frame, not an
    // exception.
    EXPECT_EQ("", toString(1, Speed(24, 1), Units::Count));
    EXPECT_EQ(Frame::invalid, fromString("1", Speed(24, 1), Units::Count));
}

TEST(TimeTest, Scale)
{
    const auto timebase = getTimebaseRational();
    EXPECT_EQ(Math::Rational(1, 1000000), timebase);
    const Math::Rational frame24(1, 24);
    EXPECT_EQ(24, scale(1000000, timebase, frame24));
    // Results are rounded to the nearest: 20834 × 24 / 1000000 is 0.500016 and becomes 1, while
    // 20833 gives 0.499992 and becomes 0.
    EXPECT_EQ(1, scale(20834, timebase, frame24));
    EXPECT_EQ(0, scale(20833, timebase, frame24));
    EXPECT_EQ(1000000, scale(24, frame24, timebase));
    // value × 24 needs more than 64 bits on the way.
    EXPECT_EQ(24 * (int64_t(1) << 40), scale(1000000 * (int64_t(1) << 40), timebase, frame24));
    // A zero target rate or source denominator has no result to divide by.
    EXPECT_EQ(0, scale(1000, timebase, Math::Rational(0, 24)));
    EXPECT_EQ(0, scale(1000, Math::Rational(1, 0), frame24));
}

TEST(TimeTest, ScaleRefusesProductsBeyond32Bits)
{
    // Multiplying by one rate and dividing by the other needs 1000000 × 1000000 = 10^12, beyond 32
    // bits, and this ends the process. The death test runs the call in a child process so that the
    // other tests go on.
    EXPECT_DEATH(scale(1, Math::Rational(1000000, 1), Math::Rational(1, 1000000)), "");
}

TEST(TimeTest, Labels)
{
    // The fraction is dropped, not rounded: 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    // Hours may take more than two digits.
    EXPECT_EQ("01:02:05", getLabel(3725.9));
    EXPECT_EQ("100:00:00", getLabel(360000.0));
    EXPECT_EQ("00:00:00", getLabel(0.0));

    // Midnight UTC at the start of 1971, which is still 1970 in time zones west of it. For the
    // same reason only the length and the separators of the label are checked, not its digits.
    const time_t time = 86400 * 365;
    tm local = {};
    localtime(&time, &local);
    EXPECT_TRUE(70 == local.tm_year || 71 == local.tm_year) << local.tm_year;
    const std::string label = getLabel(time);
    ASSERT_EQ(19U, label.size()) << label;
    EXPECT_EQ('-', label[4]);
    EXPECT_EQ(' ', label[10]);
    EXPECT_EQ(':', label[13]);
}

TEST(TimeTest, Keycodes)
{
    EXPECT_EQ("1:2:3:4:5", keycodeToString(1, 2, 3, 4, 5));
    EXPECT_EQ("1:2:123456:7890:3", keycodeToString(1, 2, 123456, 7890, 3));
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    stringToKeycode("1:2:3:4:5", a, b, c, d, e);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), (std::vector<int>{a, b, c, d, e}));

    a = b = c = d = e = 9;
    // The number of pieces is checked before any is converted, so a short text changes nothing.
    EXPECT_THROW(stringToKeycode("1:2:3:4", a, b, c, d, e), std::invalid_argument);
    EXPECT_EQ((std::vector<int>{9, 9, 9, 9, 9}), (std::vector<int>{a, b, c, d, e}));
    // Converted in order: the pieces before a bad one are already stored.
    EXPECT_THROW(stringToKeycode("1:2:x:4:5", a, b, c, d, e), std::invalid_argument);
    EXPECT_EQ((std::vector<int>{1, 2, 9, 9, 9}), (std::vector<int>{a, b, c, d, e}));
}

TEST(SpeedTest, StandardRates)
{
    EXPECT_EQ(Math::Rational(24000, 1001), toRational(FPS::_23_976));
    EXPECT_EQ(Math::Rational(30000, 1001), toRational(FPS::_29_97));
    EXPECT_EQ(Math::Rational(60000, 1001), toRational(FPS::_59_94));
    EXPECT_EQ(Math::Rational(120, 1), toRational(FPS::_120));

    // Stops here if the default is not 24, since the checks in this test and the next rely on it.
    ASSERT_EQ(FPS::_24, getDefaultSpeed());
    // 48000/2002 is 24000/1001 unreduced and must still be recognised.
    EXPECT_EQ(FPS::_23_976, fromRational(Math::Rational(48000, 2002)));
    EXPECT_EQ(FPS::_24, fromRational(Math::Rational(24, 1)));
    EXPECT_EQ(FPS::_1, fromRational(Math::Rational(1, 1)));

    // A default of 50 tells a fallback from a real match. 2997/100 is close to 30000/1001 but not
    // equal to it, so it falls back, as does 0/0.
    setDefaultSpeed(FPS::_50);
    EXPECT_EQ(FPS::_50, fromRational(Math::Rational(2997, 100)));
    EXPECT_EQ(FPS::_50, fromRational(Math::Rational(0, 0)));
    setDefaultSpeed(FPS::_24);
}

TEST(SpeedTest, DefaultSpeedAtConstruction)
{
    // The default is read once, at construction: this value stays at 24 after the default changes
    // to 25.
    const Speed before;
    EXPECT_EQ(Math::Rational(24, 1), before);
    setDefaultSpeed(FPS::_25);
    EXPECT_EQ(Math::Rational(25, 1), Speed());
    EXPECT_EQ(Math::Rational(24, 1), before);
    setDefaultSpeed(FPS::_24);

    EXPECT_EQ(Math::Rational(30000, 1001), Speed(FPS::_29_97));
    EXPECT_EQ(Math::Rational(2, 4), Speed(2, 4));
    EXPECT_EQ(Math::Rational(7, 3), Speed(Math::Rational(7, 3)));
}

TEST(SpeedTest, LabelForms)
{
    std::stringstream ss;
    ss << FPS::_23_976 << " " << FPS::_120 << " " << Units::Frames;
    EXPECT_EQ("23.976 120 time_units_frames", ss.str());
    // Both start with values other than the expected ones, so the reads below have to change them.
    FPS fps = FPS::_1;
    Units units = Units::Timecode;
    ss >> fps;
    EXPECT_EQ(FPS::_23_976, fps);
    ss >> fps >> units;
    EXPECT_EQ(FPS::_120, fps);
    EXPECT_EQ(Units::Frames, units);

    EXPECT_EQ("29.97", zyl::toJSON(FPS::_29_97).get<std::string>());
    EXPECT_EQ("time_units_timecode", zyl::toJSON(Units::Timecode).get<std::string>());
    zyl::fromJSON(picojson::value("59.94"), fps);
    EXPECT_EQ(FPS::_59_94, fps);
    // A rate is stored as a string, so even the number 24.0 is refused. A label must match in
    // full, not just its beginning, and both variables keep their values after the failures.
    EXPECT_THROW(zyl::fromJSON(picojson::value(24.0), fps), std::invalid_argument);
    EXPECT_THROW(zyl::fromJSON(picojson::value("time_units"), units), std::invalid_argument);
    EXPECT_EQ(FPS::_59_94, fps);
    EXPECT_EQ(Units::Frames, units);
}
