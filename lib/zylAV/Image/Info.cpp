/*
 * Works out padded row lengths and carries image sizes through text and JSON, where a size is one
 * string such as "1920 1080".
 */
#include <zylAV/Image/Info.h>

#include <zylCore/JSON.h>

#include <picojson.h>

#include <iostream>
#include <sstream>

namespace zyl
{
size_t AV::Image::getScanlineByteCount(const Info& info)
{
    const size_t bytes = info.size.w * getByteCount(info.type);
    const size_t alignment = static_cast<size_t>(info.layout.alignment);
    // Integer division drops the remainder after the bias: 9 bytes at alignment 4 give 12 / 4 * 4
    // = 12, and 8 stay 8.
    return (bytes + alignment - 1) / alignment * alignment;
}

std::ostream& operator<<(std::ostream& s, const AV::Image::Size& value)
{
    s << value.w << " " << value.h;
    return s;
}

std::istream& operator>>(std::istream& s, AV::Image::Size& value)
{
    // The mask stays set on the caller's stream afterwards.
    s.exceptions(std::istream::failbit | std::istream::badbit);
    s >> value.w;
    s >> value.h;
    return s;
}

picojson::value toJSON(const AV::Image::Size& value)
{
    std::stringstream ss;
    ss << value;
    return picojson::value(ss.str());
}

void fromJSON(const picojson::value& json, AV::Image::Size& value)
{
    std::stringstream ss(Core::JSON::getString(json));
    ss >> value;
}
} // namespace zyl
