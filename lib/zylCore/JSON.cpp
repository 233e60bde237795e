/*
 * Converts basic values to and from JSON strings. Numbers are written through a string stream, and
 * every fromJSON() takes its text from getString(), which refuses other kinds, before it parses.
 */
#include <zylCore/JSON.h>

#include <picojson.h>

#include <sstream>
#include <stdexcept>

namespace zyl
{
namespace Core::JSON
{
const std::string& getString(const picojson::value& value)
{
    if (!value.is<std::string>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    return value.get<std::string>();
}
} // namespace Core::JSON

namespace
{
template <typename T> picojson::value streamed(T value)
{
    std::stringstream ss;
    ss << value;
    return picojson::value(ss.str());
}
} // namespace

picojson::value toJSON(bool value)
{
    return picojson::value(value ? "true" : "false");
}

picojson::value toJSON(int value)
{
    return streamed(value);
}

picojson::value toJSON(float value)
{
    return streamed(value);
}

picojson::value toJSON(size_t value)
{
    return streamed(value);
}

picojson::value toJSON(const std::string& value)
{
    return picojson::value(value);
}

void fromJSON(const picojson::value& json, bool& out)
{
    // Only the exact text "true" gives true; "True", "1" and an empty text give false without an
    // error.
    out = "true" == Core::JSON::getString(json);
}

void fromJSON(const picojson::value& json, int& out)
{
    out = std::stoi(Core::JSON::getString(json));
}

void fromJSON(const picojson::value& json, float& out)
{
    out = std::stof(Core::JSON::getString(json));
}

void fromJSON(const picojson::value& json, size_t& out)
{
    // Read as a signed number so that a negative text can be told apart: "-5" ends as 0 instead of
    // wrapping to a huge size.
    const long value = std::stol(Core::JSON::getString(json));
    out = value < 0 ? 0 : static_cast<size_t>(value);
}

void fromJSON(const picojson::value& json, std::string& out)
{
    out = Core::JSON::getString(json);
}
} // namespace zyl
