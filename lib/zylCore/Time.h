// Media time: time bases and rescaling, date and duration labels, frame
// numbers as timecode or plain numbers, packed timecodes and film key codes.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/Speed.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace zyl
{
namespace Core::Time
{
//! How frame numbers are shown.
enum class Units
{
    Timecode,
    Frames,

    Count,
    First = Timecode
};

//! The system's time base, one microsecond.
Math::Rational getTimebaseRational();

//! Rescales a value from one time base to another, to the nearest unit. Both
//! cross products must fit in 32 bits; a zero target rate or source denominator
//! has no defined result and gives 0.
int64_t scale(int64_t value, const Math::Rational& from, const Math::Rational& to);

//! Breaks a calendar time down as local time; safe on any thread.
void localtime(const time_t*, tm*);

//! The local date and time as "%Y-%m-%d %H:%M:%S".
std::string getLabel(time_t);

//! A duration in seconds as hours, minutes and seconds, "01:02:05".
std::string getLabel(double seconds);

//! A packed BCD timecode as "00:00:00:00".
std::string timecodeToString(uint32_t);

//! Packs a timecode text; shorter texts count from the frames. Throws
//! std::invalid_argument "error_cannot_parse_the_value" for no or more than four
//! fields, and the errors of std::stoi; the output changes only on success.
void stringToTimecode(const std::string&, uint32_t&);

//! A frame number as text in the given units.
std::string toString(int64_t frame, const Speed&, Units);

//! A frame number from text in the given units.
int64_t fromString(const std::string&, const Speed&, Units);

//! A film key code (manufacturer, film type, prefix, count, perforation offset) as
//! "1:2:3:4:5".
std::string keycodeToString(int id, int type, int prefix, int count, int offset);

//! Reads a key code text; anything but five fields throws std::invalid_argument
//! "error_cannot_parse_the_value" before any output changes.
void stringToKeycode(const std::string&, int& id, int& type, int& prefix, int& count, int& offset);
} // namespace Core::Time

ZYL_ENUM_DECLARE_JSON(Core::Time::Units);
} // namespace zyl
