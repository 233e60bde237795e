/*
 * Keeps a colour as the raw bytes of one pixel, so that numeric work goes through the image
 * conversion code and text goes through one channel at a time. Both text outputs, the label and
 * the stream operator, unpack the bytes with the same helper, which sorts each channel into an
 * integer or a float. The stream reader reverses this: it takes the type first, because the type
 * fixes how many numbers follow and how each is packed. JSON wraps the stream text in a string, so
 * the two formats change together.
 */
#include <zylAV/Image/Color.h>

#include <zylAV/Image/Bytes.h>
#include <zylAV/Image/PixelConvert.h>

#include <zylCore/JSON.h>

#include <Imath/half.h>
#include <picojson.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace zyl
{
namespace AV::Image
{
namespace
{
// One channel of a colour as it is shown: an integer or a float.
struct ChannelText
{
    bool isFloat = false;
    uint32_t integer = 0;
    float real = 0.F;
};

using Bytes::load;
using Bytes::store;

// The data must hold one whole pixel of the type. A type with no channels gives an empty list, and
// a data type outside the cases leaves its channels at integer 0.
std::vector<ChannelText> getChannels(Type type, const uint8_t* data)
{
    const size_t count = getChannelCount(type);
    std::vector<ChannelText> out(count);
    const DataType dataType = getDataType(type);
    for (size_t i = 0; i < count; ++i)
    {
        ChannelText& channel = out[i];
        switch (dataType)
        {
        case DataType::U8:
            channel.integer = data[i];
            break;
        case DataType::U10:
            // The three fields share one 32-bit word, read in the host's byte order: i = 0, 1 and
            // 2 shift by 22, 12 and 2, which leaves the lowest two bits unused.
            channel.integer = (load<uint32_t>(data) >> (22 - 10 * i)) & 0x3FF;
            break;
        case DataType::U16:
            channel.integer = load<uint16_t>(data + i * 2);
            break;
        case DataType::U32:
            channel.integer = load<uint32_t>(data + i * 4);
            break;
        case DataType::F16:
            channel.isFloat = true;
            channel.real = load<half>(data + i * 2);
            break;
        case DataType::F32:
            channel.isFloat = true;
            channel.real = load<float>(data + i * 4);
            break;
        default:
            break;
        }
    }
    return out;
}
} // namespace

Color::Color(Type type) : _type(type), _data(getByteCount(type), 0) {}

Color::Color(float r, float g, float b) : Color(Type::RGB_F32)
{
    const float values[] = {r, g, b};
    std::memcpy(_data.data(), values, sizeof(values));
}

Color::Color(float r, float g, float b, float a) : Color(Type::RGBA_F32)
{
    const float values[] = {r, g, b, a};
    std::memcpy(_data.data(), values, sizeof(values));
}

void Color::setData(const uint8_t* value)
{
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    // Otherwise the caller's pointer must reach a full pixel of this colour's current type.
    if (!_data.empty())
    {
        std::memcpy(_data.data(), value, _data.size());
    }
}

void Color::zero()
{
    std::fill(_data.begin(), _data.end(), 0);
}

Color Color::convert(Type type) const
{
    Color out(type);
    Image::convert(_data.data(), _type, out._data.data(), type, 1);
    return out;
}

void Color::rgbToHSV(const float in[3], float out[3])
{
    const float r = in[0];
    const float g = in[1];
    const float b = in[2];
    float max = b > g ? b : g;
    max = max > r ? max : r;
    float min = g > b ? b : g;
    min = r > min ? min : r;
    out[2] = max;
    // Black has no saturation, and the test keeps its zero maximum out of the division.
    out[1] = max != 0.F ? 1.F - min / max : 0.F;
    out[0] = 0.F;
    // Greys have no hue: they keep 0, and the zero difference never becomes a divisor below.
    if (max == min)
    {
        return;
    }
    const float d = (max - min) * 6.F;
    if (max == r)
    {
        // A red maximum with more blue than green would give a negative hue, so a whole turn is
        // added: (1, 0, 0.5) gives -0.5 / 6 + 1, about 0.917.
        out[0] = (g - b) / d + (g < b ? 1.F : 0.F);
    }
    else if (max == g)
    {
        out[0] = (b - r) / d + 0.33333334F;
    }
    else
    {
        out[0] = (r - g) / d + 0.6666667F;
    }
}

void Color::hsvToRGB(const float in[3], float out[3])
{
    const float s = in[1];
    const float v = in[2];
    // Any hue wraps into 0 to 6; kept in floating point, where very large
    // hues and NaN stay defined.
    const float turns = std::trunc(in[0] * 6.F / 6.F);
    // Taking off the whole turns leaves the sign of the hue, so a negative rest gets one more
    // turn: -0.25 becomes -1.5, then 4.5, which is halfway through sector 4.
    float h = in[0] * 6.F - turns * 6.F;
    if (h < 0.F)
    {
        h += 6.F;
    }
    const float sector = std::floor(h);
    // Only a NaN or a wrapped hue of exactly 6 leaves 0 to 5; both read as red's sector.
    const int i = sector >= 0.F && sector < 6.F ? static_cast<int>(sector) : 0;
    const float f = h - sector;
    const float p = v * (1.F - s);
    const float q = v * (1.F - f * s);
    const float t = v * (1.F - (1.F - f) * s);
    // One row for each sixth of the circle. A hue of 1/3 with s and v at 1 gives sector 2 and f =
    // 0, so p and t are 0 and the row {p, v, t} reads as pure green.
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    out[0] = table[i][0];
    out[1] = table[i][1];
    out[2] = table[i][2];
}

std::string Color::getLabel(const Color& color, int precision, bool pad)
{
    std::stringstream ss;
    ss.precision(precision);
    // With fixed notation the precision counts digits after the point, not significant digits.
    ss << std::fixed;
    // The widths fit the largest values, 255, 1023 and 65535. Other types keep 0, so padding does
    // nothing to them.
    int width = 0;
    switch (getDataType(color._type))
    {
    case DataType::U8:
        width = 3;
        break;
    case DataType::U10:
        width = 4;
        break;
    case DataType::U16:
        width = 5;
        break;
    default:
        break;
    }
    const auto channels = getChannels(color._type, color._data.data());
    for (size_t i = 0; i < channels.size(); ++i)
    {
        if (i > 0)
        {
            ss << " ";
        }
        if (channels[i].isFloat)
        {
            ss << channels[i].real;
        }
        else
        {
            // A stream drops its field width after one output, so it is set again for each
            // channel.
            ss << std::setw(pad ? width : 0) << channels[i].integer;
        }
    }
    return ss.str();
}
} // namespace AV::Image

// Floats are written with the precision the stream already has, which is six significant digits
// for a new string stream such as the one toJSON uses.
std::ostream& operator<<(std::ostream& s, const AV::Image::Color& value)
{
    s << value.getType();
    for (const auto& channel : AV::Image::getChannels(value.getType(), value.getData()))
    {
        s << " ";
        if (channel.isFloat)
        {
            s << channel.real;
        }
        else
        {
            s << channel.integer;
        }
    }
    return s;
}

std::istream& operator>>(std::istream& s, AV::Image::Color& value)
{
    using namespace AV::Image;
    // The mask stays set after the return, so later failures on the caller's stream throw too. A
    // stream that has already failed throws right here.
    s.exceptions(std::istream::failbit | std::istream::badbit);
    Type type = Type::None;
    s >> type;
    // The old colour is replaced before any channel is read, so an exception further on leaves the
    // new type with the remaining channels at 0.
    value = Color(type);
    uint8_t* data = value.getData();
    const size_t count = getChannelCount(type);
    for (size_t i = 0; i < count; ++i)
    {
        switch (getDataType(type))
        {
        case DataType::U8:
        {
            // Read through a wider integer, since a stream would take a uint8_t as a single
            // character and turn "7" into 55.
            unsigned int channel = 0;
            s >> channel;
            data[i] = static_cast<uint8_t>(channel);
            break;
        }
        case DataType::U10:
        {
            uint16_t channel = 0;
            s >> channel;
            const int shift = 22 - 10 * static_cast<int>(i);
            uint32_t word = load<uint32_t>(data);
            // Clears only this channel's ten bits before putting in the new ones, so the channels
            // already read into the word survive.
            word = (word & ~(0x3FFU << shift)) | ((uint32_t(channel) & 0x3FFU) << shift);
            store(data, word);
            break;
        }
        case DataType::U16:
        {
            uint16_t channel = 0;
            s >> channel;
            store(data + i * 2, channel);
            break;
        }
        case DataType::U32:
        {
            uint32_t channel = 0;
            s >> channel;
            store(data + i * 4, channel);
            break;
        }
        case DataType::F16:
        {
            float channel = 0.F;
            s >> channel;
            store(data + i * 2, half(channel));
            break;
        }
        case DataType::F32:
        {
            float channel = 0.F;
            s >> channel;
            store(data + i * 4, channel);
            break;
        }
        default:
            break;
        }
    }
    return s;
}

picojson::value toJSON(const AV::Image::Color& value)
{
    std::stringstream ss;
    ss << value;
    return picojson::value(ss.str());
}

// Text that does not parse as numbers throws from the stream, whose failure exceptions the reader
// switches on.
void fromJSON(const picojson::value& json, AV::Image::Color& value)
{
    std::stringstream ss(Core::JSON::getString(json));
    ss >> value;
}
} // namespace zyl
