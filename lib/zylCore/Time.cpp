/*
 * Converts media time between numbers and text with free functions that share no state. A packed
 * timecode is the meeting point of the timecode functions: toString splits a frame number into
 * fields, packs them and prints the result through timecodeToString, while fromString packs the
 * text with stringToTimecode and rebuilds the frame number from the unpacked fields. Rescaling,
 * date and duration labels and key codes stand apart from that path. Text that cannot be parsed is
 * reported by exceptions, which callers have to handle.
 */
#include <zylCore/Time.h>

#include <zylCore/Frame.h>
#include <zylCore/String.h>

#include <picojson.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace zyl
{
namespace Core::Time
{
namespace
{
// Two BCD digits of a field; each digit keeps only its low four bits, so
// out-of-range fields wrap instead of spilling into their neighbours.
uint32_t packField(int value)
{
    // The tens digit goes to the high four bits and the units digit to the low four, so 59 becomes
    // 0x59.
    return ((static_cast<uint32_t>(value / 10) & 0xF) << 4) | (static_cast<uint32_t>(value % 10) & 0xF);
}

uint32_t pack(int hours, int minutes, int seconds, int frames)
{
    // Hours take the top byte and frames the lowest: 1, 2, 3 and 4 give 0x01020304. The shifts
    // must match those in timecodeToString and fromString.
    return packField(hours) << 24 | packField(minutes) << 16 | packField(seconds) << 8 | packField(frames);
}

// The shift is the position of the field's lowest bit: 24 for hours, 16 for minutes, 8 for
// seconds, 0 for frames.
int unpackField(uint32_t timecode, int shift)
{
    return static_cast<int>((timecode >> (shift + 4)) & 0xF) * 10 +
           static_cast<int>((timecode >> shift) & 0xF);
}

// Both conversions test this before they use the speed as a float, so a zero numerator or
// denominator never reaches their arithmetic.
bool isRate(const Speed& speed)
{
    return speed.num != 0 && speed.den != 0;
}
} // namespace

Math::Rational getTimebaseRational()
{
    return Math::Rational(1, 1000000);
}

int64_t scale(int64_t value, const Math::Rational& from, const Math::Rational& to)
{
    // The factor from / to is kept as the fraction p / q, so nothing is rounded before the final
    // division. From 1/24 to 1/1000000, p is 1000000 and q is 24; a value of 1 gives (1000000 +
    // 12) / 24 = 41667.
    const int64_t p = static_cast<int64_t>(from.num) * to.den;
    const int64_t q = static_cast<int64_t>(to.num) * from.den;
    ZYL_ASSERT(p <= std::numeric_limits<int32_t>::max() && q <= std::numeric_limits<int32_t>::max());
    if (0 == q)
    {
        // A rate of zero maps nothing; 0 matches what the frame conversions give
        // for such a rate.
        return 0;
    }
    // The product of a 64-bit value and a 32-bit factor needs more than 64 bits.
    const __int128 result = (static_cast<__int128>(value) * p + q / 2) / q;
    // The 128-bit quotient can lie outside the 64-bit range. Clamping keeps its sign, where the
    // plain cast would wrap it around.
    if (result > std::numeric_limits<int64_t>::max())
    {
        return std::numeric_limits<int64_t>::max();
    }
    if (result < std::numeric_limits<int64_t>::min())
    {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(result);
}

void localtime(const time_t* time, tm* out)
{
    ::localtime_r(time, out);
}

std::string getLabel(time_t value)
{
    tm local = {};
    localtime(&value, &local);
    char buffer[32] = "";
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string getLabel(double seconds)
{
    // Each cast drops the fraction: 3725.9 gives 1 hour with 125.9 left, then 2 minutes, then 5
    // seconds. The hours grow past two digits from 100 on.
    const int hours = static_cast<int>(seconds / 3600);
    const double rest = seconds - hours * 3600.0;
    const int minutes = static_cast<int>(rest / 60);
    const int secs = static_cast<int>(rest - minutes * 60.0);
    char buffer[64] = "";
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", hours, minutes, secs);
    return buffer;
}

std::string timecodeToString(uint32_t timecode)
{
    // The colons come from this initial text; only the digits of field i, at positions 3i and 3i +
    // 1, are overwritten.
    std::string out = "00:00:00:00";
    const int shifts[] = {24, 16, 8, 0};
    for (size_t i = 0; i < 4; ++i)
    {
        const int value = unpackField(timecode, shifts[i]);
        out[i * 3] = static_cast<char>('0' + value / 10);
        out[i * 3 + 1] = static_cast<char>('0' + value % 10);
    }
    return out;
}

void stringToTimecode(const std::string& text, uint32_t& out)
{
    const auto pieces = String::split(text, ':', false);
    if (pieces.empty() || pieces.size() > 4)
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    // Fields fill from the frames upwards: hours, minutes, seconds, frames.
    int fields[4] = {0, 0, 0, 0};
    // Missing leading fields stay 0. For "05:12" the offset is 2, so 5 lands in the seconds and 12
    // in the frames.
    const size_t offset = 4 - pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        fields[offset + i] = std::stoi(pieces[i]);
    }
    out = pack(fields[0], fields[1], fields[2], fields[3]);
}

std::string toString(int64_t frame, const Speed& speed, Units units)
{
    std::string out;
    switch (units)
    {
    case Units::Frames:
    {
        std::stringstream ss;
        ss << frame;
        out = ss.str();
        break;
    }
    case Units::Timecode:
    {
        if (!isRate(speed))
        {
            out = "00:00:00:00";
            break;
        }
        // The mix of single and double precision is deliberate: it fixes which
        // frame each boundary falls on at the 1001-based rates.
        const float fps = speed.toFloat();
        const double fpsD = fps;
        const float perMinute = fps * 60.F;
        const float perHour = 60.F * perMinute;
        // Each step takes the whole units out and passes on the remaining frames. At 24 frames per
        // second, frame 90005 holds 1 hour (86400), leaving 3605; 2 minutes (2880), leaving 725;
        // 30 seconds (720), leaving 5: "01:02:30:05".
        const int hours = static_cast<int>(static_cast<float>(frame) / perHour);
        int64_t rest = static_cast<int64_t>(static_cast<double>(frame) - hours * fpsD * 60.0 * 60.0);
        const int minutes = static_cast<int>(static_cast<float>(rest) / perMinute);
        rest = static_cast<int64_t>(static_cast<double>(rest) - minutes * fpsD * 60.0);
        const int seconds = static_cast<int>(static_cast<float>(rest) / fps);
        const int frames = static_cast<int>(static_cast<double>(rest) - seconds * fpsD);
        out = timecodeToString(pack(hours, minutes, seconds, frames));
        break;
    }
    default:
        break;
    }
    return out;
}

int64_t fromString(const std::string& text, const Speed& speed, Units units)
{
    // This value is returned for units other than the two handled below.
    int64_t out = Frame::invalid;
    switch (units)
    {
    case Units::Frames:
        out = std::stoi(text);
        break;
    case Units::Timecode:
    {
        uint32_t timecode = 0;
        stringToTimecode(text, timecode);
        // The text is parsed before the rate is checked, so a malformed timecode throws even when
        // the speed has no rate.
        if (!isRate(speed))
        {
            out = 0;
            break;
        }
        const int seconds =
            unpackField(timecode, 24) * 3600 + unpackField(timecode, 16) * 60 + unpackField(timecode, 8);
        const int frames = unpackField(timecode, 0);
        // The cast truncates when the rate is not whole: "00:01:00:00" at 30000/1001 is about
        // 1798.2 and gives 1798. At 24, "01:02:30:05" gives 3750 * 24 + 5 = 90005.
        out = static_cast<int64_t>(static_cast<double>(speed.toFloat()) * seconds + frames);
        break;
    }
    default:
        break;
    }
    return out;
}

std::string keycodeToString(int id, int type, int prefix, int count, int offset)
{
    // The order of the fields must stay the one that stringToKeycode reads.
    return String::join({std::to_string(id), std::to_string(type), std::to_string(prefix),
                         std::to_string(count), std::to_string(offset)},
                        ':');
}

void stringToKeycode(const std::string& text, int& id, int& type, int& prefix, int& count, int& offset)
{
    const auto pieces = String::split(text, ':', false);
    if (pieces.size() != 5)
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    // The outputs are written one by one, so when a later piece makes std::stoi throw, the earlier
    // outputs already hold their new values.
    id = std::stoi(pieces[0]);
    type = std::stoi(pieces[1]);
    prefix = std::stoi(pieces[2]);
    count = std::stoi(pieces[3]);
    offset = std::stoi(pieces[4]);
}
} // namespace Core::Time

// The labels follow the order of the enumerators.
ZYL_ENUM_IMPLEMENT_JSON(Core::Time::Units, "time_units_timecode", "time_units_frames");
} // namespace zyl
