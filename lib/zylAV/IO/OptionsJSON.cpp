/*
 * Dispatches the members of a JSON options object to readers looked up by key. readMembers passes
 * the value through getObject first, so a non-object throws before any reader runs.
 */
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

void readMembers(const picojson::value& value, const std::map<std::string, MemberRead>& reads)
{
    for (const auto& i : getObject(value))
    {
        const auto j = reads.find(i.first);
        if (j != reads.end())
        {
            j->second(i.second);
        }
    }
}
} // namespace zyl::AV::IO::OptionsJSON
