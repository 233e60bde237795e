// The description of an image: its dimensions, how its rows lie in memory and
// its pixel type.
#pragma once

#include <zylAV/Image/Type.h>

#include <zylCore/JSON.h>
#include <zylCore/Memory.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace zyl
{
namespace AV::Image
{
class Size
{
public:
    Size() = default;
    Size(uint16_t w, uint16_t h) : w(w), h(h) {}

    uint16_t w = 0;
    uint16_t h = 0;

    bool operator==(const Size& other) const { return w == other.w && h == other.h; }
    bool operator!=(const Size& other) const { return !(*this == other); }
};

class Mirror
{
public:
    Mirror() = default;
    Mirror(bool x, bool y) : x(x), y(y) {}

    bool x = false;
    bool y = false; //!< The rows are stored bottom-up.

    bool operator==(const Mirror& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Mirror& other) const { return !(*this == other); }
};

class Layout
{
public:
    Layout() = default;
    explicit Layout(const Mirror& mirror, int alignment = 1,
                    Core::Memory::Endian endian = Core::Memory::Endian::LSB)
        : mirror(mirror), alignment(alignment), endian(endian)
    {
    }

    Mirror mirror;
    int alignment = 1; //!< Every row occupies a whole multiple of this many bytes.
    Core::Memory::Endian endian = Core::Memory::Endian::LSB;

    bool operator==(const Layout& other) const
    {
        return mirror == other.mirror && alignment == other.alignment && endian == other.endian;
    }
    bool operator!=(const Layout& other) const { return !(*this == other); }
};

//! The name of an image that was given none.
inline const std::string nameDefault = "Default";

class Info
{
public:
    Info() = default;
    Info(const Size& size, Type type, const Layout& layout = Layout())
        : size(size), type(type), layout(layout)
    {
    }
    Info(uint16_t w, uint16_t h, Type type, const Layout& layout = Layout())
        : size(w, h), type(type), layout(layout)
    {
    }

    std::string name = nameDefault;
    Size size;
    float pixelAspectRatio = 1.F;
    Type type = Type::None;
    Layout layout;

    //! Compares the size, the type and the layout; the name and the pixel
    //! aspect ratio take no part.
    bool operator==(const Info& other) const
    {
        return size == other.size && type == other.type && layout == other.layout;
    }
    bool operator!=(const Info& other) const { return !(*this == other); }
};

//! The bytes of one row: the width times the bytes per pixel, rounded up to a
//! whole multiple of the alignment.
size_t getScanlineByteCount(const Info&);
} // namespace AV::Image

//! The width, a space and the height.
std::ostream& operator<<(std::ostream&, const AV::Image::Size&);

//! Sets the stream to throw on failure, then reads the width and the height.
std::istream& operator>>(std::istream&, AV::Image::Size&);

picojson::value toJSON(const AV::Image::Size&);
void fromJSON(const picojson::value&, AV::Image::Size&);
} // namespace zyl
