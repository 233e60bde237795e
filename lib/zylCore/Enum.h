// The labelled-enumeration pattern: one translation identifier per value, in
// enumerator order, used as they stand in streams and in JSON.
//
// In a header, inside namespace zyl (after the enumeration's own namespace):
//     ZYL_ENUM_DECLARE(Core::Memory::Endian);       // streams only
//     ZYL_ENUM_DECLARE_JSON(Core::Time::Units);     // streams and JSON
// In one source, inside namespace zyl:
//     ZYL_ENUM_IMPLEMENT(Core::Memory::Endian, "endian_msb", "endian_lsb");
//     ZYL_ENUM_IMPLEMENT_JSON(Core::Time::Units, "time_units_timecode", "time_units_frames");
// Every labelled enumeration ends with a `Count` enumerator (and `First`), so
// the label table can be checked against it.
#pragma once

#include <zylCore/Core.h>
#include <zylCore/JSON.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace zyl::Core::Enum
{
//! Writes the label of a value, after checking the table against the value count.
void write(std::ostream&, const std::vector<std::string>& labels, size_t count, size_t value);

//! Reads one word and returns the index of the label equal to it; throws
//! std::invalid_argument "error_cannot_parse_the_value" when none is.
size_t read(std::istream&, const std::vector<std::string>& labels, size_t count);

//! The JSON string of what the stream form writes.
picojson::value toJSON(const std::vector<std::string>& labels, size_t count, size_t value);

//! Reads a value from a JSON string; other kinds throw "error_cannot_parse_the_value".
size_t fromJSON(const picojson::value&, const std::vector<std::string>& labels, size_t count);
} // namespace zyl::Core::Enum

#define ZYL_ENUM_DECLARE(TYPE)                                                                               \
    std::vector<std::string> getLabels(TYPE);                                                                \
    std::ostream& operator<<(std::ostream&, TYPE);                                                           \
    std::istream& operator>>(std::istream&, TYPE&)

#define ZYL_ENUM_DECLARE_JSON(TYPE)                                                                          \
    ZYL_ENUM_DECLARE(TYPE);                                                                                  \
    picojson::value toJSON(TYPE);                                                                            \
    void fromJSON(const picojson::value&, TYPE&)

#define ZYL_ENUM_IMPLEMENT(TYPE, ...)                                                                        \
    std::vector<std::string> getLabels(TYPE)                                                                 \
    {                                                                                                        \
        return {__VA_ARGS__};                                                                                \
    }                                                                                                        \
    std::ostream& operator<<(std::ostream& s, TYPE value)                                                    \
    {                                                                                                        \
        ::zyl::Core::Enum::write(s, getLabels(TYPE()), static_cast<size_t>(TYPE::Count),                     \
                                 static_cast<size_t>(value));                                                \
        return s;                                                                                            \
    }                                                                                                        \
    std::istream& operator>>(std::istream& s, TYPE& value)                                                   \
    {                                                                                                        \
        value = static_cast<TYPE>(                                                                           \
            ::zyl::Core::Enum::read(s, getLabels(TYPE()), static_cast<size_t>(TYPE::Count)));                \
        return s;                                                                                            \
    }

#define ZYL_ENUM_IMPLEMENT_JSON(TYPE, ...)                                                                   \
    ZYL_ENUM_IMPLEMENT(TYPE, __VA_ARGS__)                                                                    \
    picojson::value toJSON(TYPE value)                                                                       \
    {                                                                                                        \
        return ::zyl::Core::Enum::toJSON(getLabels(TYPE()), static_cast<size_t>(TYPE::Count),                \
                                         static_cast<size_t>(value));                                        \
    }                                                                                                        \
    void fromJSON(const picojson::value& json, TYPE& value)                                                  \
    {                                                                                                        \
        value = static_cast<TYPE>(                                                                           \
            ::zyl::Core::Enum::fromJSON(json, getLabels(TYPE()), static_cast<size_t>(TYPE::Count)));         \
    }
