#include <zylAV/IO/OptionsJSON.h>

#include <stdexcept>

namespace zyl::AV::IO::OptionsJSON
{
const picojson::object& getObject(const picojson::value& value)
{
    if (!value.is<picojson::object>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    return value.get<picojson::object>();
}
} // namespace zyl::AV::IO::OptionsJSON
