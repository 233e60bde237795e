#include <zylAV/IO/OptionsJSON.h>

#include <stdexcept>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace OptionsJSON
            {
                const picojson::object& getObject(const picojson::value& value)
                {
                    if (!value.is<picojson::object>())
                    {
                        throw std::invalid_argument("error_cannot_parse_the_value");
                    }
                    return value.get<picojson::object>();
                }
            } // namespace OptionsJSON
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
