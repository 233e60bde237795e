// JSON forms of the basic value types. Every value, numbers and booleans
// included, travels as a JSON string.
#pragma once

#include <cstddef>
#include <string>

// Declared only: the many headers that name a JSON form stay light, and the sources that
// build or read values include <picojson.h> themselves.
namespace picojson
{
class value;
} // namespace picojson

namespace zyl
{
namespace Core::JSON
{
//! The text of a JSON string; any other kind throws std::invalid_argument
//! "error_cannot_parse_the_value".
const std::string& getString(const picojson::value&);
} // namespace Core::JSON

picojson::value toJSON(bool);
picojson::value toJSON(int);
picojson::value toJSON(float);
picojson::value toJSON(size_t);

//! The text unchanged: the JSON text writer escapes it when it writes a file.
picojson::value toJSON(const std::string&);

//! Each throws std::invalid_argument "error_cannot_parse_the_value" for a value
//! that is not a JSON string, and passes on the errors of the number
//! conversions; the output changes only on success.
void fromJSON(const picojson::value&, bool&);
void fromJSON(const picojson::value&, int&);
void fromJSON(const picojson::value&, float&);
void fromJSON(const picojson::value&, size_t&);
void fromJSON(const picojson::value&, std::string&);
} // namespace zyl
