// Playback speeds: exact frame rates, the standard rates and the process-wide
// default speed.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/Rational.h>

namespace zyl
{
namespace Core::Time
{
//! The standard frame rates.
enum class FPS
{
    _1,
    _3,
    _6,
    _12,
    _15,
    _16,
    _18,
    _23_976,
    _24,
    _25,
    _29_97,
    _30,
    _50,
    _59_94,
    _60,
    _120,

    Count,
    First = _1
};

//! The exact rate of a standard frame rate.
Math::Rational toRational(FPS);

//! The standard rate whose value matches, else the current default speed.
FPS fromRational(const Math::Rational&);

//! The process-wide default speed; "24" until changed. Readable from any thread,
//! changed on the main thread.
FPS getDefaultSpeed();
void setDefaultSpeed(FPS);

//! A frame rate: num frames in den seconds.
class Speed : public Math::Rational
{
public:
    //! The default speed at the moment of construction.
    Speed();
    Speed(FPS);
    Speed(int num, int den);
    Speed(const Math::Rational&);
};
} // namespace Core::Time

ZYL_ENUM_DECLARE_JSON(Core::Time::FPS);
} // namespace zyl
