// What the JSON forms of the plugin options share: objects whose members hold
// JSON strings, labels read and written through the enumerations' streams.
#pragma once

#include <zylCore/JSON.h>

#include <picojson.h>

#include <charconv>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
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

//! How one member of an options object is read into the options.
using MemberRead = std::function<void(const picojson::value&)>;

//! Reads the members of an options object in the order of their keys, each with the reader
//! of its key; members without one are ignored. A value that is not a JSON object throws
//! std::invalid_argument "error_cannot_parse_the_value". The first member that fails stops
//! the reading; the members read before it keep their new values.
void readMembers(const picojson::value&, const std::map<std::string, MemberRead>&);

//! Reads a member with readLabel into out.
template <typename T> MemberRead labelInto(T& out)
{
    return [&out](const picojson::value& member) { readLabel(member, out); };
}

//! Reads a member with the basic value types' fromJSON into out.
template <typename T> MemberRead valueInto(T& out)
{
    return [&out](const picojson::value& member) { zyl::fromJSON(member, out); };
}

//! Reads a member that holds a number in a JSON string, from min to max, into out. The
//! whole text is the number, in the same form whatever the locale; any other text, or a
//! number out of the range, throws std::invalid_argument "error_cannot_parse_the_value" and
//! leaves out as it was. A member that is not a JSON string throws as readLabel does.
template <typename T> MemberRead numberInto(T& out, T min, T max)
{
    return [&out, min, max](const picojson::value& member)
    {
        const std::string& text = member.get<std::string>();
        const char* end = text.data() + text.size();
        T value = T();
        const auto result = std::from_chars(text.data(), end, value);
        if (result.ec != std::errc() || result.ptr != end || !(value >= min && value <= max))
        {
            throw std::invalid_argument("error_cannot_parse_the_value");
        }
        out = value;
    };
}
} // namespace zyl::AV::IO::OptionsJSON
