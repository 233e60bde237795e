/*
 * Holds the exact rate of each standard frame rate and converts between the enumeration and
 * rational numbers. A default-constructed speed reads the atomic default and looks it up in the
 * table; a rate that matches no entry falls back to the same default.
 */
#include <zylCore/Speed.h>

#include <picojson.h>

#include <atomic>
#include <cmath>

namespace zyl
{
namespace Core::Time
{
namespace
{
// Writer threads construct default speeds while the main thread may change
// the default, so it is one atomic value read and written whole.
std::atomic<FPS> defaultSpeed(FPS::_24);
} // namespace

Math::Rational toRational(FPS value)
{
    // The entries follow the order of FPS, because the enumerator is the index; the assertion
    // below checks their number, not their order.
    static const Math::Rational rationals[] = {
        Math::Rational(1, 1),  Math::Rational(3, 1),        Math::Rational(6, 1),
        Math::Rational(12, 1), Math::Rational(15, 1),       Math::Rational(16, 1),
        Math::Rational(18, 1), Math::Rational(24000, 1001), Math::Rational(24, 1),
        Math::Rational(25, 1), Math::Rational(30000, 1001), Math::Rational(30, 1),
        Math::Rational(50, 1), Math::Rational(60000, 1001), Math::Rational(60, 1),
        Math::Rational(120, 1)};
    static_assert(sizeof(rationals) / sizeof(rationals[0]) == static_cast<size_t>(FPS::Count),
                  "one rational per frame rate");
    return rationals[static_cast<size_t>(value)];
}

FPS fromRational(const Math::Rational& value)
{
    const float f = value.toFloat();
    for (size_t i = 0; i < static_cast<size_t>(FPS::Count); ++i)
    {
        const FPS fps = static_cast<FPS>(i);
        // Floats from 16 up lie more than this tolerance apart, so there only the identical float
        // matches: 2997/100 is 29.97 against 29.97003 for 30000/1001 and gives the default speed.
        if (std::fabs(f - toRational(fps).toFloat()) < .000001F)
        {
            return fps;
        }
    }
    return getDefaultSpeed();
}

FPS getDefaultSpeed()
{
    return defaultSpeed.load();
}

void setDefaultSpeed(FPS value)
{
    defaultSpeed.store(value);
}

Speed::Speed() : Math::Rational(toRational(getDefaultSpeed())) {}

Speed::Speed(FPS value) : Math::Rational(toRational(value)) {}

Speed::Speed(int num, int den) : Math::Rational(num, den) {}

Speed::Speed(const Math::Rational& value) : Math::Rational(value) {}
} // namespace Core::Time

// The labels stand in the order of FPS.
ZYL_ENUM_IMPLEMENT_JSON(Core::Time::FPS, "1", "3", "6", "12", "15", "16", "18", "23.976", "24", "25", "29.97",
                        "30", "50", "59.94", "60", "120");
} // namespace zyl
