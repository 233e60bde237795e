/*
 * Carries standard header attributes to text tags and back. Both directions walk the same tables
 * of library function pointers, so a row added there is read and written alike; chromaticities,
 * key code, timecode and frame rate need conversions of their own and are handled by hand in both
 * functions. The frame rate travels as a speed beside the tags, not as a tag. Nothing is kept
 * between calls.
 */
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>

#include <zylAV/IO/FormatUtil.h>

#include <zylCore/Time.h>

#include <string>

namespace zyl::AV::IO::OpenEXR
{
namespace
{
// The text and number attributes, in the order in which they are handled.
struct TextAttribute
{
    const char* readTag;
    //! The tag written, or else the one read, so that a file read and written again
    //! keeps the attribute.
    const char* writeTag;
    // The library's getter throws when the attribute is absent, so this has to be asked before
    // get.
    bool (*has)(const Imf::Header&);
    const std::string& (*get)(const Imf::Header&);
    void (*add)(Imf::Header&, const std::string&);
};

// Reading turns an owner into "Creator"; writing looks for "Owner" first and falls back to
// "Creator". The other rows use one name for both.
const TextAttribute textAttributes[] = {
    {"Creator", "Owner", Imf::hasOwner, Imf::owner, Imf::addOwner},
    {"Description", "Description", Imf::hasComments, Imf::comments, Imf::addComments},
    {"Time", "Time", Imf::hasCapDate, Imf::capDate, Imf::addCapDate}};

struct NumberAttribute
{
    const char* tag;
    bool (*has)(const Imf::Header&);
    const float& (*get)(const Imf::Header&);
    void (*add)(Imf::Header&, const float&);
};

// Split around the chromaticities, which come between the ISO speed and the white
// luminance.
const NumberAttribute numberAttributes[] = {
    {"UTC Offset", Imf::hasUtcOffset, Imf::utcOffset, Imf::addUtcOffset},
    {"Longitude", Imf::hasLongitude, Imf::longitude, Imf::addLongitude},
    {"Latitude", Imf::hasLatitude, Imf::latitude, Imf::addLatitude},
    {"Altitude", Imf::hasAltitude, Imf::altitude, Imf::addAltitude},
    {"Focus", Imf::hasFocus, Imf::focus, Imf::addFocus},
    {"Exposure Time", Imf::hasExpTime, Imf::expTime, Imf::addExpTime},
    {"Aperture", Imf::hasAperture, Imf::aperture, Imf::addAperture},
    {"ISO Speed", Imf::hasIsoSpeed, Imf::isoSpeed, Imf::addIsoSpeed}};

const NumberAttribute numberAttributesAfterChromaticities[] = {
    {"White Luminance", Imf::hasWhiteLuminance, Imf::whiteLuminance, Imf::addWhiteLuminance},
    {"X Density", Imf::hasXDensity, Imf::xDensity, Imf::addXDensity}};

// Handles the half-open range from first up to, but not including, last, so one loop serves both
// number tables.
void readNumbers(const Imf::Header& header, Tags& tags, const NumberAttribute* first,
                 const NumberAttribute* last)
{
    for (auto i = first; i != last; ++i)
    {
        if (i->has(header))
        {
            tags.setTag(i->tag, floatToString(i->get(header)));
        }
    }
}

void writeNumbers(const Tags& tags, Imf::Header& header, const NumberAttribute* first,
                  const NumberAttribute* last)
{
    for (auto i = first; i != last; ++i)
    {
        if (tags.hasTag(i->tag))
        {
            // std::stof takes the leading number and ignores what follows, so "5.6 abc" stores
            // 5.6; text with no leading number throws, which ends the whole of writeTags.
            i->add(header, std::stof(tags.getTag(i->tag)));
        }
    }
}
} // namespace

void readTags(const Imf::Header& header, Tags& tags, Core::Time::Speed& speed)
{
    for (const auto& i : textAttributes)
    {
        if (i.has(header))
        {
            tags.setTag(i.readTag, i.get(header));
        }
    }
    readNumbers(header, tags, std::begin(numberAttributes), std::end(numberAttributes));
    if (Imf::hasChromaticities(header))
    {
        const Imf::Chromaticities& c = Imf::chromaticities(header);
        const float values[] = {c.red.x,  c.red.y,  c.green.x, c.green.y,
                                c.blue.x, c.blue.y, c.white.x, c.white.y};
        // Eight numbers, x before y, for red, green, blue and white, each followed by a space, the
        // last one too. writeTags relies on this order.
        std::string text;
        for (const float v : values)
        {
            text += floatToString(v) + " ";
        }
        tags.setTag("Chromaticities", text);
    }
    readNumbers(header, tags, std::begin(numberAttributesAfterChromaticities),
                std::end(numberAttributesAfterChromaticities));
    if (Imf::hasKeyCode(header))
    {
        const Imf::KeyCode& k = Imf::keyCode(header);
        tags.setTag("Keycode", Core::Time::keycodeToString(k.filmMfcCode(), k.filmType(), k.prefix(),
                                                           k.count(), k.perfOffset()));
    }
    if (Imf::hasTimeCode(header))
    {
        // The packing decides where the flag bits sit in the 32-bit value, so it has to match the
        // one in writeTags.
        tags.setTag("Timecode", Core::Time::timecodeToString(
                                    Imf::timeCode(header).timeAndFlags(Imf::TimeCode::TV60_PACKING)));
    }
    if (Imf::hasFramesPerSecond(header))
    {
        const Imf::Rational& r = Imf::framesPerSecond(header);
        speed = Core::Time::Speed(r.n, static_cast<int>(r.d));
    }
}

void writeTags(const Tags& tags, const Core::Time::Speed& speed, Imf::Header& header)
{
    for (const auto& i : textAttributes)
    {
        // Stops at the first tag found: with both "Owner" and "Creator" present, "Creator" is not
        // looked at and cannot replace the owner.
        for (const char* tag : {i.writeTag, i.readTag})
        {
            if (tags.hasTag(tag))
            {
                i.add(header, tags.getTag(tag));
                break;
            }
        }
    }
    writeNumbers(tags, header, std::begin(numberAttributes), std::end(numberAttributes));
    if (tags.hasTag("Chromaticities"))
    {
        // Numbers that are missing or do not parse count as 0.
        float v[8] = {0.F, 0.F, 0.F, 0.F, 0.F, 0.F, 0.F, 0.F};
        // The namespace is needed, since the readNumbers for headers above hides this one. A text
        // of "0.64 0.33" gives red (0.64, 0.33) and leaves the other three points at (0, 0).
        IO::readNumbers(tags.getTag("Chromaticities"), v, 8);
        Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3]),
                                                           Imath::V2f(v[4], v[5]), Imath::V2f(v[6], v[7])));
    }
    writeNumbers(tags, header, std::begin(numberAttributesAfterChromaticities),
                 std::end(numberAttributesAfterChromaticities));
    Keycode keycode;
    if (tagToKeycode(tags, keycode))
    {
        // The last two arguments are the perforations per frame and per count. The tag made by
        // readTags does not carry them, so they are constants here.
        Imf::addKeyCode(header, Imf::KeyCode(keycode.id, keycode.type, keycode.prefix, keycode.count,
                                             keycode.offset, 4, 64));
    }
    if (tags.hasTag("Timecode"))
    {
        uint32_t timecode = 0;
        Core::Time::stringToTimecode(tags.getTag("Timecode"), timecode);
        // The 0 is the timecode's user data, which readTags does not put into the tag.
        Imf::addTimeCode(header, Imf::TimeCode(timecode, 0, Imf::TimeCode::TV60_PACKING));
    }
    // The library's denominator is unsigned and that of the speed is not, hence the cast here and
    // the opposite one in readTags.
    Imf::addFramesPerSecond(header, Imf::Rational(speed.num, static_cast<unsigned int>(speed.den)));
}
} // namespace zyl::AV::IO::OpenEXR
