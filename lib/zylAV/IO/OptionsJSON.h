// What the JSON forms of the plugin options share: objects whose members hold
// JSON strings, labels read and written through the enumerations' streams.
#pragma once

#include <picojson.h>

#include <sstream>
#include <string>

namespace zyl::AV::IO::OptionsJSON
{
//! The members of an options object; any other value throws std::invalid_argument
//! "error_cannot_parse_the_value".
const picojson::object& getObject(const picojson::value&);

//! The label of an enumeration value as a JSON string.
template <typename T> picojson::value label(T value)
{
    std::stringstream ss;
    ss << value;
    return picojson::value(ss.str());
}

//! Reads a label from a member. A member that is not a JSON string makes the JSON
//! library's string access throw its std::runtime_error; an unknown label throws
//! std::invalid_argument "error_cannot_parse_the_value".
template <typename T> void readLabel(const picojson::value& member, T& out)
{
    std::stringstream ss(member.get<std::string>());
    ss >> out;
}
} // namespace zyl::AV::IO::OptionsJSON
