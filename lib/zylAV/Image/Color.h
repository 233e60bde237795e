// One colour held as one pixel of any pixel type.
#pragma once

#include <zylAV/Image/Type.h>

#include <zylCore/JSON.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zyl
{
namespace AV::Image
{
//! The bytes are one pixel laid out as in an image buffer, in the host's
//! byte order.
class Color
{
public:
    Color() = default;

    //! A colour of the type with every byte 0.
    explicit Color(Type);

    //! RGB_F32.
    Color(float r, float g, float b);

    //! RGBA_F32.
    Color(float r, float g, float b, float a);

    Type getType() const { return _type; }
    const uint8_t* getData() const { return _data.data(); }
    uint8_t* getData() { return _data.data(); }

    //! Copies one pixel's worth of bytes.
    void setData(const uint8_t*);

    void zero();

    //! This colour in another type; with None on either side the result
    //! keeps its zero bytes.
    Color convert(Type) const;

    //! Hue as a fraction of the colour circle (0 red, 1/3 green, 2/3 blue).
    static void rgbToHSV(const float in[3], float out[3]);
    static void hsvToRGB(const float in[3], float out[3]);

    //! The channel values as text: floats with the given digits after the
    //! point, integers right-aligned in fixed fields when padded.
    static std::string getLabel(const Color&, int precision, bool pad);

private:
    Type _type = Type::None;
    std::vector<uint8_t> _data;
};
} // namespace AV::Image

//! The type's label, then the channel values.
std::ostream& operator<<(std::ostream&, const AV::Image::Color&);

//! Sets the stream to throw on failure, then reads the type's label and one
//! number per channel.
std::istream& operator>>(std::istream&, AV::Image::Color&);

picojson::value toJSON(const AV::Image::Color&);
void fromJSON(const picojson::value&, AV::Image::Color&);
} // namespace zyl
