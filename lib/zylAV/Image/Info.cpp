#include <zylAV/Image/Info.h>

#include <zylCore/JSON.h>

#include <iostream>
#include <sstream>

namespace zyl
{
std::ostream& operator<<(std::ostream& s, const AV::Image::Size& value)
{
    s << value.w << " " << value.h;
    return s;
}

std::istream& operator>>(std::istream& s, AV::Image::Size& value)
{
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
